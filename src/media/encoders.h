// Which video encoders this machine's ffmpeg can use, and the options that drive each.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/encoders.h"

namespace brelvik::media {

// The options that choose and tune an encoder at a quality: the software encoder with its speed
// preset and CRF; a hardware one with its own constant-quality setting at the same number.
std::vector<std::string> encoder_options(const std::string& name, const std::string& preset,
                                         long long crf);

// The hardware encoders among `video_encoders()` that the text of `ffmpeg -encoders` lists.
std::vector<std::string> listed_hardware_encoders(std::string_view encoders_text);

// The command that lists ffmpeg's encoders, and the trial that opens one: a few frames of a small
// black picture encoded to nowhere.
std::vector<std::string> encoders_listing_command();
std::vector<std::string> encoder_trial_command(const std::string& name);

// Whether ffmpeg opens the encoder: a few frames of a small black picture encoded to nowhere.
bool encoder_opens(const std::string& name);

}  // namespace brelvik::media
