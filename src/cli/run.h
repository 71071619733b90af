// Running brelvik-cli: the same parameter model, analysis and build as the window.
#pragma once

#include <iosfwd>

#include "options.h"

namespace brelvik::cli {

// Runs the job the options describe, writing log lines and progress to `err` and results to
// `out`. Returns the exit status (0, 1 on a failed job, 2 on a usage error).
int run(const CliOptions& options, std::ostream& out, std::ostream& err, bool progress_bar);

// The whole program: arguments, interruption handling, run.
int main_cli(int argc, char** argv);

}  // namespace brelvik::cli
