// The filter chains a part is made of, shared by both engines: the picture on the rate's grid
// and at its speed, the sound from a seek and at its tempo, the music's stretch, silence.
#pragma once

#include <string>

#include "build_settings.h"
#include "common/types.h"

namespace brelvik::render {

// Seconds and factors as the filters take them: with three or six decimals.
std::string decimals3(double v);
std::string decimals6(double v);

// The audio tempo filter for a speed factor: stages of 2.0 or 0.5 and a remainder, each within
// [0.5, 2.0], multiplying to the factor ("atempo=2,atempo=1.25"). The factor must be positive
// and finite.
std::string atempo_chain(double speed);

// The tempo chain of a part whose sound must meet its picture: nothing at 1x, else atempo's
// stages, which keep the sound with the picture. Ends with ",".
std::string timed_tempo(double speed);

// The frame rate as the filters take it ("30000/1001").
std::string rate_text(const BuildFacts& f);

// Frames read before a part that starts at source frame `first`, so that a part starting in a
// gap of a variable-rate recording shows the frame held there.
long long frames_before(long long first);

// Puts the picture on the rate's grid from the seek position on, each frame held until the next.
std::string on_grid(const BuildFacts& f);

// Whether a part's picture chain pads a short read with its last frame. The padding holds that
// frame until the graph ends, so a graph of many parts pads its one read instead and pads a part
// only where its chain makes fewer frames than it is given (below 1x).
enum class Padding { Always, BelowOne };

// The picture of a part, from its first frame: every k-th frame, exactly `frames` of them.
std::string speed_chain(double k, const BuildFacts& f, long long frames,
                        Padding padding = Padding::Always);

// Pads a picture that ends early with its last frame and ends it after `frames` frames: what a
// read of many parts goes through once before it is divided.
std::string padded_to(long long frames);

// Sound from a seek position, on the picture's clock: a late start is filled with silence, so
// that every sample keeps its place.
std::string sound_from_seek(const std::string& input);

// The looped music's input, counted by samples from its start: what a music stretch
// (`music_stretch`) follows.
inline constexpr const char* kMusicInput = "[1:a]asetpts=N/SR/TB,";

// A stretch of `length` (as the filters take it) of the looped music from `cursor` seconds, faded
// in and out over its own length and at the music's volume.
std::string music_stretch(double cursor, const std::string& length, double fade_in, double fade_out,
                          double clip_dur, double volume);

// Silence of `length` in the format music is mixed in: the sound of a part of a recording that
// has none, when music plays elsewhere.
std::string silence_of(const std::string& length);

}  // namespace brelvik::render
