// The analysis job: probe, four signal analyses, scoring, auto-fit or plain classification, and
// the summary. Shared by the window and the command line.
#pragma once

#include <optional>
#include <string>

#include "common/failure.h"
#include "job_host.h"
#include "stored/analysis_result.h"

namespace brelvik::core {

// How an analysis ended: its result when it completed; otherwise why it failed (nothing when it
// was stopped).
struct AnalysisOutcome {
    std::optional<AnalysisResult> result;
    Failure failure;
};

// Runs the whole job on the calling (worker) thread; every parameter is read when its stage
// begins. Failures are logged ("[ERR] …") and come back in the outcome, for the front end to
// word.
AnalysisOutcome _analyze_worker(JobHost& host);

}  // namespace brelvik::core
