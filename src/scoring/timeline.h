// Classification of scored windows into H / M / L and their merging into a timeline.
#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "common/types.h"

namespace brelvik::scoring {

// The pct-th percentile of the values by linear interpolation; pct is clamped to [0, 100].
// 0.0 for no values.
double percentile(std::span<const double> values, double pct);

// The same over values already sorted ascending (no copy, no sort).
double percentile_sorted(std::span<const double> sorted, double pct);

struct Thresholds {
    double hi_thr = 0.0;
    double mid_thr = 0.0;
};

struct Classification {
    Timeline timeline;
    Thresholds thresholds;
};

// Classifies the windows (speech parts are H; the rest of a window is H for scores >= hi_thr,
// M >= mid_thr, else L), merges runs of equal class and flag, lets a run shorter than min_seg be
// absorbed by the segment before it when their speech flags match (one pass), and clips the
// segments to [0, dur].
Classification windows_to_timeline(const std::vector<ScoreWindow>& windows, double dur,
                                   int hi_top_pct = 25, int mid_top_pct = 55, double min_seg = 1.0);

// The same, given the window scores sorted ascending: lets a caller that classifies the same
// windows many times sort once.
Classification windows_to_timeline_sorted(const std::vector<ScoreWindow>& windows,
                                          std::span<const double> sorted_scores, double dur,
                                          int hi_top_pct, int mid_top_pct, double min_seg);

// The thresholds of the percentages over scores sorted ascending.
Thresholds thresholds_of(std::span<const double> sorted_scores, int hi_top_pct, int mid_top_pct);

// The walk of windows_to_timeline: hands over each segment of the timeline in order, without
// keeping them (for a caller that only sums them).
void for_each_segment(const std::vector<ScoreWindow>& windows, Thresholds thresholds, double dur,
                      double min_seg, const std::function<void(const Segment&)>& emit);

// How many segments of each class a timeline holds.
struct ClassCounts {
    long long h = 0;
    long long m = 0;
    long long l = 0;
};
ClassCounts count_classes(const Timeline& timeline);

}  // namespace brelvik::scoring
