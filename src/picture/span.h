// The stretch of a recording a strip shows, and how it moves: zoomed around a moment, scrolled,
// kept within the recording and never shorter than the deepest zoom. Plain arithmetic.
#pragma once

#include <utility>

namespace brelvik::picture {

// [from, to) seconds of the recording; all of it when `to` is not after `from`.
struct Span {
    double from = 0.0;
    double to = 0.0;
    bool whole() const { return !(to > from); }
};

// A recording's length and the shortest stretch a strip shows of it (seconds).
struct Reach {
    double length = 0.0;
    double shortest = 0.0;
};

// The stretch [from, to) as shown: no shorter than the shortest, moved within the recording (its
// length kept), and whole when it would show all of it.
Span placed(double from, double to, const Reach& r);

// The stretch the span shows, in seconds, also when it is whole.
std::pair<double, double> shown(Span s, const Reach& r);

// `factor` times closer (above 1) or farther (below 1) around the moment `at`, which stays where
// it is on the strip unless the recording's ends do not let it.
Span zoomed(Span s, double factor, double at, const Reach& r);

// Moved along by `fraction` of the stretch shown (negative: back).
Span scrolled(Span s, double fraction, const Reach& r);

// The same length of stretch with the moment t in its middle.
Span centred(Span s, double t, const Reach& r);

}  // namespace brelvik::picture
