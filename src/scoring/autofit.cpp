#include "autofit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "frame_plan.h"
#include "marks.h"
#include "timeline.h"

namespace brelvik::scoring {

bool is_cut(const std::string& behavior) {
    if (behavior.size() != 3) return false;
    std::string lower;
    for (char ch : behavior)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "cut";
}

double segment_factor(const Segment& seg, const ClassSpeeds& s) {
    if (seg.mark == MarkKind::Cut) return 0.0;
    if (plays_as_spoken(seg)) return 1.0;
    switch (seg.cls) {
        case SegmentClass::H:
            return std::max(0.01, s.speed_h);
        case SegmentClass::M:
            return is_cut(s.behavior_m) ? 0.0 : std::max(0.01, s.speed_m);
        case SegmentClass::L:
            break;
    }
    return is_cut(s.behavior_l) ? 0.0 : std::max(0.01, s.speed_l);
}

namespace {

// Seconds of output one segment gives (the rule of estimate_output_duration).
struct OutputOf {
    const ClassSpeeds& speeds;
    long long rate_num = 0, rate_den = 0;

    double operator()(const Segment& seg) const {
        const double k = segment_factor(seg, speeds);
        if (k == 0.0) return 0.0;
        if (rate_num > 0 && rate_den > 0 && seg.end > seg.start) {
            const FrameSpan span = frame_span(seg.start, seg.end, k, rate_num, rate_den);
            return static_cast<double>(span.frames * rate_den) / static_cast<double>(rate_num);
        }
        return std::max(0.0, seg.end - seg.start) / k;
    }
};

}  // namespace

double estimate_output_duration(const Timeline& timeline, const ClassSpeeds& s, long long rate_num,
                                long long rate_den) {
    const OutputOf output{s, rate_num, rate_den};
    double total = 0.0;
    for (const Segment& seg : timeline) total += output(seg);
    return total;
}

namespace {

// Runs the search over an evaluator that yields the estimate of a pair and, where it has one,
// its timeline (stable for the whole search). Only the winner's timeline is copied.
template <typename Evaluate>
Candidate search(double target_sec, double hi_pct_start, Evaluate&& evaluate) {
    const int start = static_cast<int>(std::trunc(clamp(hi_pct_start, 5.0, 60.0)));
    std::optional<Candidate> best;
    const Timeline* best_timeline = nullptr;

    auto run = [&](int h, int steps) {
        int lo = h + 1;
        int hi_mid = 95;
        for (int n = 0; n < steps; ++n) {
            const int m = (lo + hi_mid) / 2;  // both stay positive, so this is the integer part
            double estimate = 0.0;
            const Timeline* timeline = evaluate(h, m, estimate);
            const double diff = std::fabs(estimate - target_sec);
            if (!best || diff < best->difference) {
                best = Candidate{diff, h, m, Timeline{}, estimate};
                best_timeline = timeline;
            }
            if (estimate > target_sec) {
                hi_mid = m - 1;
            } else {
                lo = m + 1;
            }
        }
    };

    run(start, 12);
    for (int h : {start, std::max(5, start - 5), std::max(5, start - 10), std::min(60, start + 5),
                  std::min(60, start + 10)}) {
        run(h, 10);
    }
    if (best_timeline) best->timeline = *best_timeline;
    return *best;
}

}  // namespace

Candidate autotune_to_target(const std::vector<ScoreWindow>& windows, double duration,
                             const FitSettings& f) {
    std::vector<double> sorted;
    sorted.reserve(windows.size());
    for (const auto& w : windows) sorted.push_back(w.score);
    std::sort(sorted.begin(), sorted.end());

    // A pair always gives the same estimate, so each is worked out once per call, by summing
    // the segments as the walk hands them over; only the winner's timeline is made.
    const OutputOf output{f.speeds, f.rate_num, f.rate_den};
    std::map<std::pair<int, int>, double> memo;
    Candidate best =
        search(f.target_sec, static_cast<double>(f.hi_pct), [&](int h, int m, double& estimate) {
            auto it = memo.find({h, m});
            if (it == memo.end()) {
                double total = 0.0;
                const Thresholds thresholds = thresholds_of(sorted, h, m);
                if (f.marks.empty()) {
                    for_each_segment(windows, thresholds, duration, f.min_seg,
                                     [&](const Segment& seg) { total += output(seg); });
                } else {
                    Timeline plain;
                    for_each_segment(windows, thresholds, duration, f.min_seg,
                                     [&](const Segment& seg) { plain.push_back(seg); });
                    for (const Segment& seg : apply_marks(plain, f.marks, duration))
                        total += output(seg);
                }
                it = memo.emplace(std::make_pair(h, m), total).first;
            }
            estimate = it->second;
            return static_cast<const Timeline*>(nullptr);
        });
    best.timeline = apply_marks(
        windows_to_timeline_sorted(windows, sorted, duration, best.hi_pct, best.mid_pct, f.min_seg)
            .timeline,
        f.marks, duration);
    return best;
}

Candidate autotune_search(double target_sec, double hi_pct_start,
                          const std::function<double(int hi, int mid)>& estimate_of) {
    return search(target_sec, hi_pct_start, [&](int h, int m, double& estimate) {
        estimate = estimate_of(h, m);
        return static_cast<const Timeline*>(nullptr);
    });
}

}  // namespace brelvik::scoring
