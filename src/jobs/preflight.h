// Checks that run before any long work: each refuses what would otherwise lose the user's file
// or fail only after a long analysis. Shared by the window and the command line.
#pragma once

#include <optional>
#include <string>

#include "common/failure.h"
#include "model/parameters.h"

namespace brelvik::core {

// Why a run cannot start: a catalogue key, with the reason that fills its "{reason}" field.
using Refusal = Failure;

// Refuses an output (already normalised) that is the input itself, or the music file.
std::optional<Refusal> check_output_target(const std::string& input, const std::string& output,
                                           const std::string& music);

// One probe each: the input must have a video stream; a music file, where something exists at
// its path, must have an audio stream.
std::optional<Refusal> check_media(const std::string& input, const std::string& music);

// Why a chosen audio track cannot be used: the input has only `count` audio tracks.
Refusal missing_track(const std::string& input, int track, int count);

// Probes the input's audio tracks when the model chooses one for the loudness or the speech and
// says why a chosen one is missing; nothing when every chosen track exists (or none is chosen).
std::optional<Refusal> check_tracks(const ParameterModel& m, const std::string& input);

// Writes a tiny trial file with the build's encoders under the join's temporary name in the
// output's folder, then removes it and any folder made for it. Finds an unwritable folder, a
// name too long for the file system and an extension no container matches.
std::optional<Refusal> check_output_writable(const std::string& output);

// The folder for temporary files (TMPDIR, TEMP) is a folder where a build can make its own.
std::optional<Refusal> check_scratch_folder();

// The checks before a build, in the order both front ends make them (the command line checks
// its own paths between the two): first that the output (when there is one) crosses nothing the
// build reads, then that the media, the scratch folder and the output's place can be used.
std::optional<Refusal> check_build_paths(const std::string& input, const std::string& output,
                                         const std::string& music);
std::optional<Refusal> check_build_files(const std::string& input, const std::string& output,
                                         const std::string& music);

}  // namespace brelvik::core
