// One run of brelvik-cli over one recording: the same parameter model, analysis and build as the
// window.
#pragma once

#include <iosfwd>

#include "options.h"

namespace brelvik::cli {

// Runs the job the options describe for their one input, writing log lines and progress to
// `err` and results to `out`. Returns the exit status (0, 1 on a failed job, 2 on a usage
// error).
int run_one(const CliOptions& options, std::ostream& out, std::ostream& err, bool progress_bar);

// Set by the interruption handler before it ends the running tool: no further input starts.
bool interrupted();

}  // namespace brelvik::cli
