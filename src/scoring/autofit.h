// Estimate of the output length of a timeline, and the search for the H / M percentages whose
// estimate comes closest to a target length.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/types.h"

namespace brelvik::scoring {

// True when a behaviour code means "cut" (compared without regard to letter case).
bool is_cut(const std::string& behavior);

// Seconds of output the timeline gives: speech at factor 1, H at speed_h, M and L at their speed
// or nothing when cut. Speeds at or below 0.01 count as 0.01; negative lengths count as 0.
// With the frame rate known, each segment gives the whole frames the build makes of it.
double estimate_output_duration(const Timeline& timeline, double speed_h, double speed_m,
                                double speed_l, const std::string& behavior_m = "Speed",
                                const std::string& behavior_l = "Speed", long long rate_num = 0,
                                long long rate_den = 0);

// One evaluated (High, Mid) pair.
struct Candidate {
    double difference = 0.0;  // |estimate - target|, seconds
    int hi_pct = 0;
    int mid_pct = 0;
    Timeline timeline;
    double estimate = 0.0;  // seconds
};

// What the auto-fit works on; every value comes from the caller.
struct AutofitInput {
    const std::vector<ScoreWindow>* windows = nullptr;
    double dur = 0.0;
    double target_sec = 0.0;
    double hi_pct_start = 0.0;
    double min_seg = 0.0;
    double speed_h = 0.0;
    double speed_m = 0.0;
    double speed_l = 0.0;
    std::string behavior_m;
    std::string behavior_l;
    long long rate_num = 0;  // the frame rate, when known (see estimate_output_duration)
    long long rate_den = 0;
};

// The 62 evaluations of the search (a 12-step run at the start High value, then 10-step runs at
// start, start-5, start-10, start+5, start+10 within [5, 60]); the first pair with the strictly
// smallest difference wins. Always returns a candidate.
Candidate autotune_to_target(const AutofitInput& in);

// The same search with the estimate of a pair supplied by the caller; used to show the mechanics
// of the search. Returns the best (difference, High, Mid, estimate) with an empty timeline.
Candidate autotune_search(double target_sec, double hi_pct_start,
                          const std::function<double(int hi, int mid)>& estimate_of);

}  // namespace brelvik::scoring
