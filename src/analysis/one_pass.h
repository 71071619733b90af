// Fast mode's analysis: the four series from one decode of the input. One ffmpeg process
// writes both loudness bands as stereo samples on standard output (full band left, speech band
// right) and the motion and scene lines on standard error, told apart by the filter instance
// that printed them. The series are the same, value for value, as those of the four passes.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"

namespace brelvik::analysis {

struct AllSignals {
    LoudnessSeries audio;   // full band
    LoudnessSeries speech;  // 200-3000 Hz band
    MotionSeries motion;
    SceneScores scenes;
};

// The one-pass command; branches for a missing audio or video stream are left out. `track` 0
// measures the audio stream ffmpeg picks ("[0:a]"), track N the file's N-th ("[0:a:N-1]"). With a
// `thumbnails` folder, the picture's branch also writes a small picture every `thumb_step`
// seconds there.
std::vector<std::string> one_pass_command(const std::string& path, bool with_audio, bool with_video,
                                          int fps, double floor, int sample_rate, int hp, int lp,
                                          int track = 0, const std::string& thumbnails = "",
                                          double thumb_step = 0.0);

// The position in seconds that a progress line ("… time=00:01:23.45 …") reports.
std::optional<double> progress_time_of_line(std::string_view line);

// Runs the pass. `on_time` receives the tool's position in seconds as it advances. Throws
// media::ToolStartError when ffmpeg cannot be started; a tool failure gives partial series.
// `audio_offset`: the sound's start relative to the picture's, in seconds (the loudness series
// are placed on the recording's time line). The graph reads the first audio stream, the one a
// build renders, unless `track` names another (as in one_pass_command).
// The full-band sound also goes to `voice`, when given; with `thumbnails`, a small picture every
// `thumb_step` seconds is kept from the same decode.
class VoiceSeriesMaker;
AllSignals analyze_all(const std::string& path, bool with_audio, bool with_video, double step_sec,
                       int fps, double floor, const std::function<void(double)>& on_time,
                       double audio_offset, int sample_rate, int track = 0,
                       VoiceSeriesMaker* voice = nullptr, Thumbnails* thumbnails = nullptr,
                       double thumb_step = 0.0);

}  // namespace brelvik::analysis
