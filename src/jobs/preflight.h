// Checks that run before any long work: each refuses what would otherwise lose the user's file
// or fail only after a long analysis. Shared by the window and the command line.
#pragma once

#include <optional>
#include <string>

#include "model/parameters.h"

namespace brelvik::core {

// Why a run cannot start: a catalogue key and the reason that fills its "{reason}" field.
struct Refusal {
    std::string key;
    std::string reason;
    // The message in the current language.
    std::string text() const;
};

// Refuses an output (already normalised) that is the input itself, or the music file.
std::optional<Refusal> check_output_target(const std::string& input, const std::string& output,
                                           const std::string& music);

// One probe each: the input must have a video stream; a music file, where something exists at
// its path, must have an audio stream.
std::optional<Refusal> check_media(const std::string& input, const std::string& music);

// Why a chosen audio track cannot be used: the input has only `count` audio tracks.
std::string missing_track_message(const std::string& input, int track, int count);

// Probes the input's audio tracks when the model chooses one for the loudness or the speech and
// says why a chosen one is missing; "" when every chosen track exists (or none is chosen).
std::string check_tracks(const ParameterModel& m, const std::string& input);

// Writes a tiny trial file with the build's encoders under the join's temporary name in the
// output's folder, then removes it and any folder made for it. Finds an unwritable folder, a
// name too long for the file system and an extension no container matches.
std::optional<Refusal> check_output_writable(const std::string& output);

// The folder for temporary files (TMPDIR, TEMP) is a folder where a build can make its own.
std::optional<Refusal> check_scratch_folder();

}  // namespace brelvik::core
