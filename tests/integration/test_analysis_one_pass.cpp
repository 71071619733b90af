/*
 * Checks that analyze_all gives the same loudness, speech, motion and scene series as the separate
 * analysis functions, on clips made on the spot with ffmpeg. One helper runs both ways over a file
 * and compares the results for exact equality, so a rounding difference counts as a failure. The
 * other tests cover what that comparison leans on: reading the time out of ffmpeg's progress lines
 * and probing which streams a file has.
 */
#include <gtest/gtest.h>

#include <clocale>

#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "media/tools.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using namespace brelvik::analysis;
using brelvik::testing::ffmpeg_make;
using brelvik::testing::ScratchDir;

namespace {

// The probed kinds decide which streams analyze_all is told to read, so a clip without sound or
// picture goes through the same comparison. Both ways must get the same step, fps, 8000 Hz rate
// and scene floor, or the series would differ for that reason alone.
void expect_same_as_four_passes(const std::string& file, double step, int fps) {
    const media::StreamKinds kinds = media::probe_stream_kinds(file);
    std::vector<double> times;
    const AllSignals one = analyze_all({.path = file,
                                        .with_audio = kinds.audio,
                                        .with_video = kinds.video,
                                        .step_sec = step,
                                        .fps = fps,
                                        .floor = SCENE_FLOOR,
                                        .sample_rate = 8000},
                                       [&](double t) { times.push_back(t); });
    const LoudnessSeries audio = analyze_audio_rms(file, step, 8000, {});
    const LoudnessSeries speech = analyze_audio_speech_rms(file, step, 8000, 200, 3000, {});
    const MotionSeries motion = analyze_motion(file, fps);
    const SceneScores scenes = analyze_scenes(file);
    EXPECT_EQ(one.audio.times, audio.times) << file;
    EXPECT_EQ(one.audio.rms, audio.rms) << file;
    EXPECT_EQ(one.audio.peak, audio.peak) << file;
    EXPECT_EQ(one.speech.rms, speech.rms) << file;
    EXPECT_EQ(one.speech.peak, speech.peak) << file;
    EXPECT_EQ(one.motion, motion) << file;
    EXPECT_EQ(one.scenes, scenes) << file;
    EXPECT_FALSE(times.empty()) << file;
    // Equal neighbours pass: progress may repeat a time but not go back.
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
}

}  // namespace

TEST(OnePass, same_series_as_the_four_passes) {
    ScratchDir dir;
    const std::string full = dir.file("with sound.mp4");
    // Three joined pictures give scene changes near 8 s and 12 s with a motionless stretch between
    // them, and the stereo sound has to be mixed down.
    ffmpeg_make({"-f",
                 "lavfi",
                 "-i",
                 "testsrc2=s=320x240:r=30:d=8[a];color=c=blue:s=320x240:r=30:d=4[b];"
                 "testsrc=s=320x240:r=30:d=8[c];[a][b][c]concat=n=3,format=yuv420p",
                 "-f",
                 "lavfi",
                 "-i",
                 "anoisesrc=r=44100:a=0.3:d=20:seed=3",
                 "-f",
                 "lavfi",
                 "-i",
                 "sine=f=440:r=44100:d=20",
                 "-filter_complex",
                 "[1:a][2:a]amerge=inputs=2[st]",
                 "-map",
                 "0:v",
                 "-map",
                 "[st]",
                 "-c:v",
                 "libx264",
                 "-preset",
                 "ultrafast",
                 "-c:a",
                 "aac",
                 full});
    const std::string silent = dir.file("no sound.mp4");
    brelvik::testing::make_clip(silent, 6.0, false, true);
    const std::string audio_only = dir.file("no picture.m4a");
    brelvik::testing::make_clip(audio_only, 6.0, true, false);

    expect_same_as_four_passes(full, 0.25, 2);
    // A step of 0.1234 s is 987.2 samples at 8000 Hz, so blocks that are not a whole number of
    // samples must be cut alike in both ways.
    expect_same_as_four_passes(full, 0.1234, 5);
    expect_same_as_four_passes(silent, 0.25, 2);
    expect_same_as_four_passes(audio_only, 0.25, 2);
}

TEST(OnePass, progress_lines) {
    // 0 hours, 1 minute and 23.45 seconds: 60 + 23.45 = 83.45.
    EXPECT_EQ(
        progress_time_of_line("frame=  120 fps=0.0 q=-0.0 size=N/A time=00:01:23.45 bitrate=N/A"),
        83.45);
    EXPECT_EQ(progress_time_of_line("size=N/A time=01:00:00.00 bitrate"), 3600.0);
    // "pts_time:1" has a colon where a progress line has "time=", so it is no progress.
    EXPECT_EQ(progress_time_of_line("[Parsed_showinfo_1 @ 0x5] n:0 pts_time:1"), std::nullopt);
    EXPECT_EQ(progress_time_of_line("size=N/A time=N/A bitrate=N/A"), std::nullopt);
}

TEST(OnePass, progress_lines_read_the_same_under_a_german_locale) {
    // Copied into a string because a later setlocale call may overwrite the text it returned.
    const std::string before = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const auto t =
        progress_time_of_line("frame=  120 fps=0.0 q=-0.0 size=N/A time=00:01:23.45 bitrate=N/A");
    // Put back before the check, since the locale belongs to the whole process. German writes
    // decimals with a comma, so parsing that follows the locale would stop at "83" or "23".
    std::setlocale(LC_ALL, before.c_str());
    EXPECT_EQ(t, 83.45);
}

TEST(OnePass, stream_kinds) {
    ScratchDir dir;
    const std::string silent = dir.file("v.mp4");
    brelvik::testing::make_clip(silent, 1.0, false, true);
    const auto kinds = media::probe_stream_kinds(silent);
    EXPECT_TRUE(kinds.video);
    EXPECT_FALSE(kinds.audio);
    const auto none = media::probe_stream_kinds(dir.file("missing.mp4"));
    EXPECT_FALSE(none.video || none.audio);
}
