/*
 * Cuts scored windows into H, M and L segments. Percentages become score thresholds through
 * percentiles of the scores, each window is split around its speech part, and one walk merges the
 * pieces into runs, absorbs short ones and emits finished segments through a callback. Scores have
 * to be sorted ascending before thresholds are taken: windows_to_timeline sorts a copy, while the
 * sorted variant relies on its caller.
 */
#include "timeline.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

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
    // A whole rank has to return here, because both weights below would be 0 and so would the
    // result. Otherwise the neighbours are blended: four values at 75 percent give rank 2.25, so
    // 0.75 of v[2] plus 0.25 of v[3].
    if (f == c) return v[fi];
    return v[fi] * (c - k) + v[ci] * (k - f);
}

double percentile(std::span<const double> values, double pct) {
    std::vector<double> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return percentile_sorted(sorted, pct);
}

// The top 25 percent start at the 75th percentile, hence the subtraction from 100. If mid_top_pct
// is not above hi_top_pct, mid_thr is at least hi_thr and no window becomes M.
Thresholds thresholds_of(std::span<const double> sorted_scores, int hi_top_pct, int mid_top_pct) {
    return {percentile_sorted(sorted_scores, 100 - hi_top_pct),
            percentile_sorted(sorted_scores, 100 - mid_top_pct)};
}

void for_each_segment(const std::vector<ScoreWindow>& windows, Thresholds thr, double dur,
                      double min_seg, const std::function<void(const Segment&)>& emit) {
    if (windows.empty()) return;
    auto class_of = [&](const ScoreWindow& w) {
        if (w.score >= thr.hi_thr) return SegmentClass::H;
        if (w.score >= thr.mid_thr) return SegmentClass::M;
        return SegmentClass::L;
    };
    // Runs are merged and absorbed in one walk: absorption looks only at the closed run and the
    // segment before it, so a segment is final once the next one starts. Each final segment is
    // clipped to [0, dur] and handed over when it still has length.
    std::optional<Segment> last;
    auto hand_over = [&](Segment seg) {
        seg.start = clamp(seg.start, 0.0, dur);
        seg.end = clamp(seg.end, 0.0, dur);
        if (seg.end > seg.start) emit(seg);
    };
    // An absorbed run gives up its class but not its time. With min_seg 1 and no speech, H for 5
    // s, M for 0.5 s and H for 5 s come out as H up to 5.5 and a second H up to 10.5, since
    // absorbing does not join the run that follows. A short first run stays, having nothing before
    // it.
    auto absorb = [&](const Segment& run) {
        if (last && run.end - run.start < min_seg && last->speech == run.speech) {
            last->end = run.end;
            return;
        }
        if (last) hand_over(*last);
        last = run;
    };

    std::optional<Segment> cur;
    auto add = [&](double start, double end, SegmentClass c, bool speech) {
        // Speech that reaches a window's edge leaves an empty piece there; skipping it lets speech
        // runs join across windows.
        if (!(end > start)) return;
        if (cur && c == cur->cls && speech == cur->speech) {
            cur->end = end;
            return;
        }
        if (cur) absorb(*cur);
        cur = Segment{start, end, c, speech};
    };
    // A window plays as speech in its speech part, and by its score before and after it.
    for (const ScoreWindow& w : windows) {
        const auto [from, to] = speech_part(w);
        const SegmentClass c = class_of(w);
        if (!(to > from)) {
            add(w.start, w.end, c, false);
            continue;
        }
        add(w.start, from, c, false);
        add(from, to, SegmentClass::H, true);
        add(to, w.end, c, false);
    }
    // The open run goes first, since it may still lengthen `last`.
    if (cur) absorb(*cur);
    if (last) hand_over(*last);
}

Classification windows_to_timeline_sorted(const std::vector<ScoreWindow>& windows,
                                          std::span<const double> sorted_scores, double dur,
                                          int hi_top_pct, int mid_top_pct, double min_seg) {
    Classification out;
    out.thresholds = thresholds_of(sorted_scores, hi_top_pct, mid_top_pct);
    for_each_segment(windows, out.thresholds, dur, min_seg,
                     [&](const Segment& seg) { out.timeline.push_back(seg); });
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
