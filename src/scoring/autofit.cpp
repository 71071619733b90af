#include "autofit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <thread>
#include <utility>

#include "frame_plan.h"
#include "marks.h"
#include "timeline.h"

namespace brelvik::scoring {

Behavior behavior_of(std::string_view code) {
    if (code.size() != 3) return Behavior::Speed;
    std::string lower;
    for (char ch : code) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower == "cut" ? Behavior::Cut : Behavior::Speed;
}

AudioMode audio_mode_of(std::string_view code) {
    return code == "Mute" ? AudioMode::Mute : AudioMode::Speed;
}

double segment_factor(const Segment& seg, const ClassSpeeds& s) {
    if (seg.mark == MarkKind::Cut) return 0.0;
    if (plays_as_spoken(seg)) return 1.0;
    switch (seg.cls) {
        case SegmentClass::H:
            return std::max(0.01, s.speed_h);
        case SegmentClass::M:
            return s.behavior_m == Behavior::Cut ? 0.0 : std::max(0.01, s.speed_m);
        case SegmentClass::L:
            break;
    }
    return s.behavior_l == Behavior::Cut ? 0.0 : std::max(0.01, s.speed_l);
}

namespace {

// Seconds of output one segment gives (the rule of estimate_output_duration).
struct OutputOf {
    const ClassSpeeds& speeds;
    long long rate_num = 0, rate_den = 0, source_frames = 0;

    double operator()(const Segment& seg) const {
        const double k = segment_factor(seg, speeds);
        if (k == 0.0) return 0.0;
        if (rate_num > 0 && rate_den > 0 && seg.end > seg.start) {
            const FrameSpan span =
                frame_span(seg.start, seg.end, k, rate_num, rate_den, source_frames);
            return static_cast<double>(span.frames * rate_den) / static_cast<double>(rate_num);
        }
        return std::max(0.0, seg.end - seg.start) / k;
    }
};

}  // namespace

double estimate_output_duration(const Timeline& timeline, const ClassSpeeds& s, long long rate_num,
                                long long rate_den, long long source_frames) {
    const OutputOf output{s, rate_num, rate_den, source_frames};
    double total = 0.0;
    for (const Segment& seg : timeline) total += output(seg);
    return total;
}

namespace {

// The pairs the fit chooses from: High 5 to 60, Mid from High to 95.
constexpr int kLowHigh = 5;
constexpr int kTopHigh = 60;
constexpr int kTopMid = 95;

// Two estimates closer than this (seconds) are equally good: sums of the same frames taken in
// another order may differ in their last bits.
constexpr double kSameDifference = 1e-6;

// The pair the fit starts from: High limited to [5, 60] and cut to its integer part, Mid to
// [High, 95] (0 or less for "not given" takes the middle of the range above High).
std::pair<int, int> start_pair(double hi_start, double mid_start) {
    const int h = static_cast<int>(std::trunc(clamp(hi_start, 5.0, 60.0)));
    const int m = mid_start > 0.0
                      ? static_cast<int>(std::trunc(clamp(mid_start, static_cast<double>(h), 95.0)))
                      : (h + 96) / 2;
    return {h, m};
}

// Evaluates every pair (High 5..60, Mid High..95; a Mid at or below High gives no Mid windows,
// so lower ones repeat it) and keeps the one whose estimate is closest to the target; among
// equally close pairs the one nearest the start pair, then the lowest. Whether the target lies
// within the estimates' range is recorded in `reachable`.
template <typename Estimate>
Candidate search(double target_sec, std::pair<int, int> start, Estimate&& estimate_of) {
    std::optional<Candidate> best;
    int best_distance = 0;
    double shortest = 0.0, longest = 0.0;
    for (int h = kLowHigh; h <= kTopHigh; ++h) {
        for (int m = h; m <= kTopMid; ++m) {
            const double estimate = estimate_of(h, m);
            const double diff = std::fabs(estimate - target_sec);
            const int distance = std::abs(h - start.first) + std::abs(m - start.second);
            if (!best) {
                shortest = longest = estimate;
            } else {
                shortest = std::min(shortest, estimate);
                longest = std::max(longest, estimate);
            }
            const bool closer = !best || diff < best->difference - kSameDifference;
            const bool as_close_nearer = best &&
                                         std::fabs(diff - best->difference) <= kSameDifference &&
                                         distance < best_distance;
            if (closer || as_close_nearer) {
                best = Candidate{diff, h, m, Timeline{}, estimate};
                best_distance = distance;
            }
        }
    }
    best->reachable =
        target_sec >= shortest - kSameDifference && target_sec <= longest + kSameDifference;
    return *best;
}

}  // namespace

Candidate autotune_to_target(const std::vector<ScoreWindow>& windows, double duration,
                             const FitSettings& f) {
    std::vector<double> sorted;
    sorted.reserve(windows.size());
    for (const auto& w : windows) sorted.push_back(w.score);
    std::sort(sorted.begin(), sorted.end());

    // Every pair's estimate, worked out by summing the segments as the walk hands them over
    // (only the winner's timeline is made). Pairs whose thresholds are the same give the same
    // timeline, so each pair of thresholds is walked once. Long recordings share the High
    // values out among the processor's cores; the search then reads the table in its order.
    const OutputOf output{f.speeds, f.rate_num, f.rate_den, f.source_frames};
    const double least = shortest_marked(f.rate_num, f.rate_den);
    constexpr int kMids = kTopMid + 1;
    std::vector<double> table(static_cast<size_t>(kTopHigh - kLowHigh + 1) * kMids, 0.0);
    const auto fill = [&](int first_h, int stride) {
        std::map<std::pair<double, double>, double> memo;
        for (int h = first_h; h <= kTopHigh; h += stride) {
            for (int m = h; m <= kTopMid; ++m) {
                const Thresholds thresholds = thresholds_of(sorted, h, m);
                const std::pair<double, double> key{thresholds.hi_thr, thresholds.mid_thr};
                auto it = memo.find(key);
                if (it == memo.end()) {
                    double total = 0.0;
                    if (f.marks.empty()) {
                        for_each_segment(windows, thresholds, duration, f.min_seg,
                                         [&](const Segment& seg) { total += output(seg); });
                    } else {
                        Timeline plain;
                        for_each_segment(windows, thresholds, duration, f.min_seg,
                                         [&](const Segment& seg) { plain.push_back(seg); });
                        for (const Segment& seg : apply_marks(plain, f.marks, duration, least))
                            total += output(seg);
                    }
                    it = memo.emplace(key, total).first;
                }
                table[static_cast<size_t>(h - kLowHigh) * kMids + static_cast<size_t>(m)] =
                    it->second;
            }
        }
    };
    const unsigned cores = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    const int workers = windows.size() >= 2000 ? static_cast<int>(cores) : 1;
    std::vector<std::future<void>> others;
    for (int t = 1; t < workers; ++t)
        others.push_back(std::async(std::launch::async, fill, kLowHigh + t, workers));
    fill(kLowHigh, workers);
    for (auto& other : others) other.get();

    Candidate best = search(f.target_sec, start_pair(f.hi_pct, f.mid_pct), [&](int h, int m) {
        return table[static_cast<size_t>(h - kLowHigh) * kMids + static_cast<size_t>(m)];
    });
    best.timeline = apply_marks(
        windows_to_timeline_sorted(windows, sorted, duration, best.hi_pct, best.mid_pct, f.min_seg)
            .timeline,
        f.marks, duration, least);
    return best;
}

Candidate autotune_search(double target_sec, double hi_start, double mid_start,
                          const std::function<double(int hi, int mid)>& estimate_of) {
    return search(target_sec, start_pair(hi_start, mid_start), estimate_of);
}

}  // namespace brelvik::scoring
