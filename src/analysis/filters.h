// The filter texts of the analyses, written once: the four separate passes and the one-pass
// analysis build their commands from these, so both measure the same thing.
#pragma once

#include <string>

namespace brelvik::analysis {

// The speech band: "highpass=f=200,lowpass=f=3000".
std::string speech_band_filter(int hp, int lp);

// The conversion the loudness passes get from "-ac 1 -ar N -f s16le", as a filter.
std::string mono_pcm_filter(int sample_rate);

// Mean luma difference of consecutive frames sampled at fps ("fps=2,scale=160:-1,…,signalstats").
std::string motion_filter(int fps);

// Frames whose scene score exceeds thresh, each printed by showinfo.
std::string scene_filter(double thresh);

}  // namespace brelvik::analysis
