#include "timeline.h"

#include <algorithm>
#include <cmath>

namespace brelvik::scoring {

double percentile_sorted(std::span<const double> v, double pct) {
    if (v.empty()) return 0.0;
    pct = clamp(pct, 0.0, 100.0);
    // Divide first, multiply second: the rank must be bit-for-bit what that order gives.
    const double k = static_cast<double>(v.size() - 1) * (pct / 100.0);
    const double f = std::floor(k);
    const double c = std::ceil(k);
    const auto fi = static_cast<size_t>(f);
    const auto ci = static_cast<size_t>(c);
    if (f == c) return v[fi];
    return v[fi] * (c - k) + v[ci] * (k - f);
}

double percentile(std::span<const double> values, double pct) {
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return percentile_sorted(sorted, pct);
}

Classification windows_to_timeline_sorted(const std::vector<ScoreWindow>& windows,
                                          std::span<const double> sorted_scores, double dur,
                                          int hi_top_pct, int mid_top_pct, double min_seg) {
    Classification out;
    out.thresholds.hi_thr = percentile_sorted(sorted_scores, 100 - hi_top_pct);
    out.thresholds.mid_thr = percentile_sorted(sorted_scores, 100 - mid_top_pct);
    if (windows.empty()) return out;

    const double hi_thr = out.thresholds.hi_thr;
    const double mid_thr = out.thresholds.mid_thr;
    auto class_of = [&](const ScoreWindow& w) {
        if (w.speech || w.score >= hi_thr) return SegmentClass::H;
        if (w.score >= mid_thr) return SegmentClass::M;
        return SegmentClass::L;
    };

    // Run merging and absorption in one walk: each closed run goes straight to absorption,
    // which looks only at the run itself and the last output segment.
    Timeline& segs = out.timeline;
    auto absorb = [&](const Segment& run) {
        if (!segs.empty() && run.end - run.start < min_seg) {
            Segment& last = segs.back();
            if (last.speech == run.speech) {
                last.end = run.end;
                return;
            }
        }
        segs.push_back(run);
    };

    Segment cur{windows[0].start, windows[0].end, class_of(windows[0]), windows[0].speech};
    for (size_t i = 1; i < windows.size(); ++i) {
        const ScoreWindow& w = windows[i];
        const SegmentClass c = class_of(w);
        if (c == cur.cls && w.speech == cur.speech) {
            cur.end = w.end;
        } else {
            absorb(cur);
            cur = Segment{w.start, w.end, c, w.speech};
        }
    }
    absorb(cur);

    // Clip to [0, dur] and drop what is left without length.
    size_t kept = 0;
    for (Segment seg : segs) {
        seg.start = clamp(seg.start, 0.0, dur);
        seg.end = clamp(seg.end, 0.0, dur);
        if (seg.end > seg.start) segs[kept++] = seg;
    }
    segs.resize(kept);
    return out;
}

Classification windows_to_timeline(const std::vector<ScoreWindow>& windows, double dur,
                                   int hi_top_pct, int mid_top_pct, double min_seg) {
    std::vector<double> scores;
    scores.reserve(windows.size());
    for (const auto& w : windows) scores.push_back(w.score);
    std::sort(scores.begin(), scores.end());
    return windows_to_timeline_sorted(windows, scores, dur, hi_top_pct, mid_top_pct, min_seg);
}

ClassCounts count_classes(const Timeline& timeline) {
    ClassCounts n;
    for (const Segment& s : timeline) {
        if (s.cls == SegmentClass::H)
            ++n.h;
        else if (s.cls == SegmentClass::M)
            ++n.m;
        else
            ++n.l;
    }
    return n;
}

}  // namespace brelvik::scoring
