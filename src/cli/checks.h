// The checks before any work: files, paths that would cross, the parameters as the window forms
// them, and what would fail only after the analysis.
#pragma once

#include <optional>
#include <string>

#include "model/parameters.h"
#include "options.h"
#include "stored/analysis_file.h"

namespace brelvik::cli {

// Why the run cannot go on: the one line to print and the exit status.
struct Refusal {
    std::string message;
    int code;
};
using Check = std::optional<Refusal>;

bool read_text_file(const std::string& path, std::string& out);

// The tools, the input and the music exist; the output has a name.
Check check_files(const CliOptions& o, const std::string& input, const std::string& output);

// What makes a saved timeline unfit for the recording (whose length the caller has already
// matched): segments shorter than one of its frames (at most 0.2 s), or more of them than it
// can hold.
std::string saved_timeline_problem(const core::SavedAnalysis& saved, const std::string& input);

// The parameters as the window forms them: defaults, the preset with the Basic mapping at the
// level and mute switch (or those of a saved analysis), then --music and every --set in order.
Check form_parameters(const CliOptions& o, const std::string& input, core::ParameterModel& m,
                      std::optional<core::SavedAnalysis>& saved);

// The --keep and --cut ranges, refused (a usage error) when one reaches outside the recording.
// They become the model's marks; over a saved analysis they are laid on its timeline too.
Check take_marks(const CliOptions& o, const std::string& input, core::ParameterModel& m,
                 std::optional<core::SavedAnalysis>& saved);

// Everything that would lose a file or fail only after the analysis is refused now.
Check refuse_early(const CliOptions& o, const std::string& input, const std::string& output,
                   const std::string& music);

// No file the run writes is one it reads or another it writes: the picture and the editor exports
// name none of the other files, and the analysis file and the output name none of those read.
Check refuse_picture_path(const CliOptions& o, const std::string& input, const std::string& output,
                          const std::string& music);

}  // namespace brelvik::cli
