#include "autofit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>

#include "timeline.h"

namespace brelvik::scoring {

bool is_cut(const std::string& behavior) {
    if (behavior.size() != 3) return false;
    std::string lower;
    for (char ch : behavior)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "cut";
}

double estimate_output_duration(const Timeline& timeline, double speed_h, double speed_m,
                                double speed_l, const std::string& behavior_m,
                                const std::string& behavior_l) {
    const bool cut_m = is_cut(behavior_m);
    const bool cut_l = is_cut(behavior_l);
    double total = 0.0;
    for (const Segment& seg : timeline) {
        const double d = std::max(0.0, seg.end - seg.start);
        if (seg.speech) {
            total += d;
        } else if (seg.cls == SegmentClass::H) {
            total += d / std::max(0.01, speed_h);
        } else if (seg.cls == SegmentClass::M) {
            if (!cut_m) total += d / std::max(0.01, speed_m);
        } else {
            if (!cut_l) total += d / std::max(0.01, speed_l);
        }
    }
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

Candidate autotune_to_target(const AutofitInput& in) {
    static const std::vector<ScoreWindow> kNone;
    const std::vector<ScoreWindow>& windows = in.windows ? *in.windows : kNone;
    std::vector<double> sorted;
    sorted.reserve(windows.size());
    for (const auto& w : windows) sorted.push_back(w.score);
    std::sort(sorted.begin(), sorted.end());

    // A pair always gives the same timeline and estimate, so each is classified once per call.
    struct Outcome {
        Timeline timeline;
        double estimate;
    };
    std::map<std::pair<int, int>, Outcome> memo;
    return search(in.target_sec, in.hi_pct_start, [&](int h, int m, double& estimate) {
        auto it = memo.find({h, m});
        if (it == memo.end()) {
            Timeline tl =
                windows_to_timeline_sorted(windows, sorted, in.dur, h, m, in.min_seg).timeline;
            const double est = estimate_output_duration(tl, in.speed_h, in.speed_m, in.speed_l,
                                                        in.behavior_m, in.behavior_l);
            it = memo.emplace(std::make_pair(h, m), Outcome{std::move(tl), est}).first;
        }
        estimate = it->second.estimate;
        return &it->second.timeline;
    });
}

Candidate autotune_search(double target_sec, double hi_pct_start,
                          const std::function<double(int hi, int mid)>& estimate_of) {
    return search(target_sec, hi_pct_start, [&](int h, int m, double& estimate) {
        estimate = estimate_of(h, m);
        return static_cast<const Timeline*>(nullptr);
    });
}

}  // namespace brelvik::scoring
