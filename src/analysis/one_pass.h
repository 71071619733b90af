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
#include "filters.h"
#include "so_far.h"

namespace brelvik::analysis {

struct AllSignals {
    LoudnessSeries audio;   // full band
    LoudnessSeries speech;  // 200-3000 Hz band
    MotionSeries motion;
    SceneScores scenes;
};

// What the one pass measures, and how.
struct OnePassRequest {
    std::string path;
    bool with_audio = true;  // a branch for the sound (left out when there is none)
    bool with_video = true;  // and for the picture
    double step_sec = 0.25;  // the loudness blocks' length
    int fps = 2;             // motion samples per second
    double floor = SCENE_FLOOR;
    int sample_rate = SAMPLE_RATE;
    // 0 measures the audio stream ffmpeg picks ("[0:a]", the one a build renders), N the file's
    // N-th ("[0:a:N-1]").
    int track = 0;
    // The sound's start relative to the picture's, in seconds: the loudness series are placed on
    // the recording's time line.
    double audio_offset = 0.0;
    // A small picture every `thumb_step` seconds is kept from the same decode (0: none).
    double thumb_step = 0.0;
};

// The one-pass command. With a `thumbnails` folder (and a thumb_step), the picture's branch also
// writes its small pictures there.
std::vector<std::string> one_pass_command(const OnePassRequest& r,
                                          const std::string& thumbnails = "");

// The position in seconds that a progress line ("… time=00:01:23.45 …") reports.
std::optional<double> progress_time_of_line(std::string_view line);

// Runs the pass. `on_time` receives the tool's position in seconds as it advances. Throws
// media::ToolStartError when ffmpeg cannot be started; a tool failure gives partial series.
// The full-band sound also goes to `voice`, when given; the small pictures to `thumbnails`.
// `watch` sees the series grow.
class VoiceSeriesMaker;
AllSignals analyze_all(const OnePassRequest& r, const std::function<void(double)>& on_time = {},
                       VoiceSeriesMaker* voice = nullptr, Thumbnails* thumbnails = nullptr,
                       const Watch& watch = {});

}  // namespace brelvik::analysis
