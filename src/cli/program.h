// The program brelvik-cli: its arguments, the interruption's handling, and the choice between one
// recording and several.
#pragma once

#include <iosfwd>

#include "options.h"

namespace brelvik::cli {

// Runs the job the options describe: several inputs or a folder as a batch, else one run.
// Returns the exit status (0, 1 on a failed job, 2 on a usage error).
int run(const CliOptions& options, std::ostream& out, std::ostream& err, bool progress_bar);

// The whole program: arguments, interruption handling, run.
int main_cli(int argc, char** argv);

}  // namespace brelvik::cli
