// The analysis job: probe, four signal analyses, scoring, auto-fit or plain classification, and
// the summary. Shared by the window and the command line.
#pragma once

#include <optional>
#include <string>

#include "common/types.h"
#include "job_host.h"
#include "media/tools.h"
#include "scoring/plan.h"

namespace brelvik::core {

// What a completed analysis produced (for front ends that keep or save it).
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
};

// The plan an analysis made: its windows, timeline, percentages and estimate.
scoring::Plan plan_of(const AnalysisResult& result);

// How an analysis ended: its result when it completed; otherwise the logged error line when it
// failed (empty when it was stopped).
struct AnalysisOutcome {
    std::optional<AnalysisResult> result;
    std::string error;
};

// Runs the whole job on the calling (worker) thread; every parameter is read when its stage
// begins. Failures are logged ("[ERR] …") and come back in the outcome; the front end shows the
// ending.
AnalysisOutcome _analyze_worker(JobHost& host);

}  // namespace brelvik::core
