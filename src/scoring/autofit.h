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

// What the output does with each class of segment: the speed factors of H, M and L, and whether
// M and L are cut ("Cut", in any letter case) or sped up. Speech always plays at 1.
struct ClassSpeeds {
    double speed_h = 0.0;
    double speed_m = 0.0;
    double speed_l = 0.0;
    std::string behavior_m = "Speed";
    std::string behavior_l = "Speed";

    bool operator==(const ClassSpeeds&) const = default;
};

// The speed factor of one segment (0 when it is cut); factors at or below 0.01 count as 0.01.
// Speech and what the user keeps play at 1; what the user cuts is cut.
double segment_factor(const Segment& seg, const ClassSpeeds& s);

// Seconds of output the timeline gives, each segment at its factor; negative lengths count as 0.
// With the frame rate known, each segment gives the whole frames the build makes of it.
double estimate_output_duration(const Timeline& timeline, const ClassSpeeds& s,
                                long long rate_num = 0, long long rate_den = 0);

// What turns scored windows into the cut and its length: the auto-fit's target or the set
// percentages, the shortest segment, the speeds, and the recording's frame rate.
struct FitSettings {
    bool auto_fit = false;
    double target_sec = 0.0;  // the auto-fit's target length
    int hi_pct = 0;           // the set percentages; the auto-fit starts from hi_pct
    int mid_pct = 0;
    double min_seg = 0.0;
    ClassSpeeds speeds;
    // The recording's frame rate, from the measurements (0/0 when unknown).
    long long rate_num = 0;
    long long rate_den = 0;
    // The user's marks, laid over the plan; the auto-fit fits the rest around them.
    Marks marks;

    bool operator==(const FitSettings&) const = default;
};

// One evaluated (High, Mid) pair.
struct Candidate {
    double difference = 0.0;  // |estimate - target|, seconds
    int hi_pct = 0;
    int mid_pct = 0;
    Timeline timeline;
    double estimate = 0.0;  // seconds
};

// The 62 evaluations of the search (a 12-step run at the start High value, then 10-step runs at
// start, start-5, start-10, start+5, start+10 within [5, 60]); the first pair with the strictly
// smallest difference wins. Always returns a candidate.
Candidate autotune_to_target(const std::vector<ScoreWindow>& windows, double duration,
                             const FitSettings& f);

// The same search with the estimate of a pair supplied by the caller; used to show the mechanics
// of the search. Returns the best (difference, High, Mid, estimate) with an empty timeline.
Candidate autotune_search(double target_sec, double hi_pct_start,
                          const std::function<double(int hi, int mid)>& estimate_of);

}  // namespace brelvik::scoring
