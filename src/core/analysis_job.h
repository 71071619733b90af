// The analysis job: probe, four signal analyses, scoring, auto-fit or plain classification, and
// the summary. Shared by the window and the command line.
#pragma once

#include <optional>

#include "common/types.h"
#include "job_host.h"

namespace brelvik::core {

// What a completed analysis produced (for front ends that keep or save it).
struct AnalysisResult {
    double duration = 0.0;
    std::vector<ScoreWindow> windows;
    Timeline timeline;
    int hi_top_pct = 0;
    int mid_top_pct = 0;
    double estimate_sec = 0.0;
};

// Runs the whole job on the calling (worker) thread; every parameter is read when its stage
// begins. Returns the result when the analysis completed, nothing when it ended early (duration
// unreadable, stopped, or failed). The ending runs on every way out; a one-click request is
// cleared by every ending and, after a completed analysis, starts the build.
std::optional<AnalysisResult> _analyze_worker(JobHost& host);

}  // namespace brelvik::core
