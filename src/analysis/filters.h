// The filter texts of the analyses, written once: the four separate passes and the one-pass
// analysis build their commands from these, so both measure the same thing.
#pragma once

#include <string>
#include <vector>

namespace brelvik::analysis {

// The sound is measured as 8000 Hz mono; its speech band lies between 200 and 3000 Hz.
inline constexpr int SAMPLE_RATE = 8000;
inline constexpr int SPEECH_LOW_HZ = 200;
inline constexpr int SPEECH_HIGH_HZ = 3000;

// The speech band: "highpass=f=200,lowpass=f=3000".
std::string speech_band_filter(int hp, int lp);

// The conversion the loudness passes get from "-ac 1 -ar N -f s16le", as a filter.
std::string mono_pcm_filter(int sample_rate);

// Mean luma difference of consecutive frames sampled at fps ("fps=2,scale=160:-1,…,signalstats").
std::string motion_filter(int fps);

// The motion's graph from the `input` label with a second branch of small pictures, one every
// `step` seconds: the statistics end in `stats_end` and leave as [m], the pictures as [t].
std::string motion_and_thumbnails_graph(const std::string& input, int fps, double step,
                                        const std::string& stats_end);

// Where the pictures of [t] go: one JPEG file each in `folder`, numbered from 1.
std::vector<std::string> thumbnail_output(const std::string& folder);

// Frames whose scene score exceeds `floor`, each printed with its score by `print` (a
// "metadata=print" filter: its time, then "lavfi.scene_score=…").
std::string scene_filter(double floor, const std::string& print = "metadata=print");

}  // namespace brelvik::analysis
