// The four signal analyses of a recording, each one run of ffmpeg over the input.
// They never fail on a tool failure (empty or partial series instead) and report nothing;
// a tool that cannot be started throws media::ToolStartError.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "so_far.h"

namespace brelvik::analysis {

// Argument lists, exactly as the tool receives them.
// `track` 0 measures the audio stream ffmpeg picks; track N (from 1) the file's N-th audio
// stream ("-map 0:a:N-1"), which files with several audio streams need.
std::vector<std::string> audio_rms_command(const std::string& path, int sample_rate, int track);
std::vector<std::string> speech_rms_command(const std::string& path, int sample_rate, int hp,
                                            int lp, int track);

// Where and which sound is measured: its start relative to the picture's (seconds) and the
// track, as above.
struct AudioPlacement {
    double offset = 0.0;
    int track = 0;
};
// The motion pass; with a `thumbnails` folder it also writes a small picture every `step`
// seconds there.
std::vector<std::string> motion_command(const std::string& path, int fps,
                                        const std::string& thumbnails = "", double step = 0.0);
std::vector<std::string> scenes_command(const std::string& path, double floor);

class VoiceSeriesMaker;

// Full-band loudness per step of step_sec seconds (8000 Hz mono 16-bit PCM from the tool). The
// same sound also goes to `voice`, when given; `watch` sees the series (and the voice's) grow.
LoudnessSeries analyze_audio_rms(const std::string& path, double step_sec, int sample_rate,
                                 const AudioPlacement& place, VoiceSeriesMaker* voice = nullptr,
                                 const Watch& watch = {});

// Loudness of the band between hp and lp Hz (the speech band), with the same blocks.
LoudnessSeries analyze_audio_speech_rms(const std::string& path, double step_sec, int sample_rate,
                                        int hp, int lp, const AudioPlacement& place);

// Mean luma difference between consecutive frames sampled at fps, in time order. With
// `thumbnails`, the same decode keeps a small picture every `step` seconds there. `watch` sees
// the series grow.
MotionSeries analyze_motion(const std::string& path, int fps, Thumbnails* thumbnails = nullptr,
                            double step = 0.0, const Watch& watch = {});

// The scores of the frames whose scene score exceeds `floor`, in the order printed.
SceneScores analyze_scenes(const std::string& path, double floor = SCENE_FLOOR);

// The tool stamps frames on the file's clock; the time line is the picture's, which starts
// `picture_start` seconds later where the sound starts first. Moves the times onto it.
MotionSeries on_picture_clock(MotionSeries motion, double picture_start);
SceneScores on_picture_clock(SceneScores scenes, double picture_start);

}  // namespace brelvik::analysis
