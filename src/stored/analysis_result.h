// What a completed analysis produced: the record the jobs hand to the front ends, the analysis
// file saves and a build starts from.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "media/tools.h"
#include "scoring/plan.h"

namespace brelvik::core {

struct AnalysisResult {
    double duration = 0.0;
    std::vector<ScoreWindow> windows;
    Timeline timeline;
    int hi_top_pct = 0;
    int mid_top_pct = 0;
    double estimate_sec = 0.0;
    Measurements measured;                  // the series the windows were scored from
    std::vector<media::AudioTrack> tracks;  // the input's audio streams, as probed
    std::string identity;  // the recording as it was when the analysis began (path, size, time)
    Marks marks;           // the user's marks the timeline was made with
};

// The plan an analysis made: its windows, timeline, percentages and estimate.
inline scoring::Plan plan_of(const AnalysisResult& result) {
    scoring::Plan plan;
    plan.windows = result.windows;
    plan.timeline = result.timeline;
    plan.hi_pct = result.hi_top_pct;
    plan.mid_pct = result.mid_top_pct;
    plan.estimate = result.estimate_sec;
    return plan;
}

}  // namespace brelvik::core
