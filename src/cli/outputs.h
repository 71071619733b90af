// What a run writes besides the video: the editor exports, the timeline picture, the summary.
#pragma once

#include <iosfwd>

#include "checks.h"
#include "jobs/analysis_job.h"

namespace brelvik::cli {

// The editor exports of the timeline, with the build's settings (in the host's parameters); what
// an editor plays differently from the build is said in the host's log.
Check write_exports(const CliOptions& o, const Timeline& timeline, core::JobHost& host);

// The vertical clips of the best moments of the analysis, beside the output (beside the input
// without one), each announced in the log.
Check write_shorts(const CliOptions& o, const std::string& input, const core::AnalysisResult& r,
                   core::JobHost& host);

// The timeline picture of an analysis, with the curves when the series are at hand (a saved
// analysis has them only while the cache remembers the recording).
Check write_timeline_picture(const CliOptions& o, const core::AnalysisResult& result,
                             const core::ParameterModel& m);

// The one-line summary of --analyze-only.
void print_summary(std::ostream& out, const core::AnalysisResult& result);

}  // namespace brelvik::cli
