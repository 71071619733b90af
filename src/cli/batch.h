// Several inputs, or a folder of them, one after another.
#pragma once

#include <iosfwd>
#include <string>

#include "options.h"

namespace brelvik::cli {

// Whether the path names a folder.
bool is_folder(const std::string& path);

// Several inputs, one after another: each with its own output (and analysis file), a failing
// one reported by name while the others go on; the summary lists every input's result.
int run_batch(const CliOptions& o, std::ostream& out, std::ostream& err, bool progress_bar);

}  // namespace brelvik::cli
