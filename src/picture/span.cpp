/*
 * Keeps a strip's visible stretch within its recording. The moves turn the span into real seconds
 * with shown, work out new ends and hand them to placed, which applies the limits and returns the
 * empty span for the whole recording.
 */
#include "span.h"

#include <algorithm>

namespace brelvik::picture {

Span placed(double from, double to, const Reach& r) {
    if (!(r.length > 0.0)) return {};
    const double shown = std::clamp(to - from, std::min(r.shortest, r.length), r.length);
    if (shown >= r.length - 1e-9) return {};
    const double a = std::clamp(from, 0.0, r.length - shown);
    return {a, a + shown};
}

std::pair<double, double> shown(Span s, const Reach& r) {
    if (s.whole()) return {0.0, r.length};
    return {s.from, s.to};
}

Span zoomed(Span s, double factor, double at, const Reach& r) {
    const auto [a, b] = shown(s, r);
    if (!(b > a) || !(factor > 0.0)) return s;
    // The length first, at its limits, so that the moment keeps its place at the deepest zoom.
    const double length = std::clamp((b - a) / factor, std::min(r.shortest, r.length), r.length);
    // Zooming [20, 60) twice closer at 30 gives a part of 0.25 and a length of 20, so [25, 45),
    // with 30 still a quarter along.
    const double part = (at - a) / (b - a);
    return placed(at - part * length, at - part * length + length, r);
}

Span scrolled(Span s, double fraction, const Reach& r) {
    const auto [a, b] = shown(s, r);
    return placed(a + fraction * (b - a), b + fraction * (b - a), r);
}

Span centred(Span s, double t, const Reach& r) {
    const auto [a, b] = shown(s, r);
    return placed(t - (b - a) / 2.0, t + (b - a) / 2.0, r);
}

}  // namespace brelvik::picture
