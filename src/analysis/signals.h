// The four signal analyses of a recording, each one run of ffmpeg over the input.
// They never fail on a tool failure (empty or partial series instead) and report nothing;
// a tool that cannot be started throws media::ToolStartError.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"

namespace brelvik::analysis {

// Argument lists, exactly as the tool receives them.
std::vector<std::string> audio_rms_command(const std::string& path, int sample_rate);
std::vector<std::string> speech_rms_command(const std::string& path, int sample_rate, int hp,
                                            int lp);
std::vector<std::string> motion_command(const std::string& path, int fps);
std::vector<std::string> scenes_command(const std::string& path, double thresh);

// Full-band loudness per step of step_sec seconds (8000 Hz mono 16-bit PCM from the tool).
LoudnessSeries analyze_audio_rms(const std::string& path, double step_sec = 0.25,
                                 int sample_rate = 8000);

// Loudness of the band between hp and lp Hz (the speech band), with the same blocks.
LoudnessSeries analyze_audio_speech_rms(const std::string& path, double step_sec = 0.25,
                                        int sample_rate = 8000, int hp = 200, int lp = 3000);

// Mean luma difference between consecutive frames sampled at fps, in time order.
MotionSeries analyze_motion(const std::string& path, int fps = 2);

// Times of the frames whose scene score exceeds thresh, in the order printed.
SceneCutList analyze_scenes(const std::string& path, double thresh = 0.35);

}  // namespace brelvik::analysis
