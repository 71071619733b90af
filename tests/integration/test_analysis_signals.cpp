/*
 * Checks the separate analysis passes from both ends: the exact ffmpeg argument lists they build,
 * and the series they return for clips whose sound and picture are known in advance. Generated
 * tones, silence, plain colours and test patterns give loudness, cuts and motion that can be
 * worked out by hand. Further tests fix what happens when a stream, the file or the tool itself is
 * absent, and that motion results repeat from run to run. The path of the tool is a global that
 * one test changes and must put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <sstream>

#include "analysis/signals.h"
#include "media/process.h"
#include "media/tools.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using namespace brelvik::analysis;
using brelvik::testing::ffmpeg_make;
using brelvik::testing::ScratchDir;

namespace {

// An empty series gives 0 instead of a division by zero. A lower bound on the mean therefore fails
// on an empty series, while an upper bound would pass, so callers check the size as well.
double mean(const std::vector<double>& v) {
    return v.empty() ? 0.0
                     : std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// Averages the values without weighting them by time, which is fair here because the samples are
// evenly spaced.
double mean_motion(const MotionSeries& m) {
    double s = 0;
    for (const auto& x : m) s += x.value;
    return m.empty() ? 0.0 : s / static_cast<double>(m.size());
}

}  // namespace

TEST(CommandLines, exactly_as_the_tool_receives_them) {
    // Read from the global instead of written out, so the lists hold wherever the tool was found.
    const std::string f = media::FFMPEG;
    // The file name with a space stays one argument without quotes, as the arguments are a list
    // and not a shell line. Track 0 adds no -map, which leaves the choice of stream to ffmpeg.
    EXPECT_EQ(
        audio_rms_command("in put.mkv", 8000, 0),
        (std::vector<std::string>{f, "-hide_banner", "-loglevel", "error", "-i", "in put.mkv",
                                  "-vn", "-ac", "1", "-ar", "8000", "-f", "s16le", "pipe:1"}));
    EXPECT_EQ(speech_rms_command("a.mp4", 8000, 200, 3000, 0),
              (std::vector<std::string>{f, "-hide_banner", "-loglevel", "error", "-i", "a.mp4",
                                        "-vn", "-ac", "1", "-ar", "8000", "-af",
                                        "highpass=f=200,lowpass=f=3000", "-f", "s16le", "pipe:1"}));
    // A chosen track is mapped by its place among the audio streams.
    EXPECT_EQ(audio_rms_command("a.mp4", 8000, 2),
              (std::vector<std::string>{f, "-hide_banner", "-loglevel", "error", "-i", "a.mp4",
                                        "-map", "0:a:1", "-vn", "-ac", "1", "-ar", "8000", "-f",
                                        "s16le", "pipe:1"}));
    // Tracks count from 1 and ffmpeg's audio streams from 0, so track 1 becomes 0:a:0. Asking for
    // track 1 is thus different from 0, which maps nothing.
    EXPECT_EQ(speech_rms_command("a.mp4", 8000, 200, 3000, 1),
              (std::vector<std::string>{f, "-hide_banner", "-loglevel", "error", "-i", "a.mp4",
                                        "-map", "0:a:0", "-vn", "-ac", "1", "-ar", "8000", "-af",
                                        "highpass=f=200,lowpass=f=3000", "-f", "s16le", "pipe:1"}));
    // The log level is info here and error for sound. The frame values go to standard output
    // through file=-, and the null output discards the pictures.
    EXPECT_EQ(motion_command("a.mp4", 2),
              (std::vector<std::string>{f, "-hide_banner", "-loglevel", "info", "-i", "a.mp4",
                                        "-an", "-vf",
                                        "fps=2,scale=160:-1,format=gray,tblend=all_mode=difference,"
                                        "signalstats,metadata=print:file=-",
                                        "-f", "null", "-"}));
    // With small pictures kept, the sound is still not read.
    const std::vector<std::string> with_pictures = motion_command("a.mp4", 2, "pictures", 2.5);
    // The first eight arguments reach up to -filter_complex, which stands where -vf does in the
    // plain command. The filter text after it is not compared.
    EXPECT_EQ(std::vector<std::string>(with_pictures.begin(), with_pictures.begin() + 8),
              (std::vector<std::string>{f, "-hide_banner", "-loglevel", "info", "-i", "a.mp4",
                                        "-an", "-filter_complex"}));
    EXPECT_EQ(scenes_command("a.mp4", SCENE_FLOOR),
              (std::vector<std::string>{
                  f, "-hide_banner", "-loglevel", "info", "-i", "a.mp4", "-an", "-vf",
                  "select='gt(scene,0.1)',metadata=print:file=-", "-f", "null", "-"}));
    // Element 8 is the filter text. 0.1 + 0.2 is not exactly 0.3 as a double, so the full digits
    // must be written out; a rounded 0.3 would make ffmpeg compare with another number.
    EXPECT_EQ(scenes_command("a.mp4", 0.1 + 0.2)[8],
              "select='gt(scene,0.30000000000000004)',metadata=print:file=-");
}

TEST(Loudness, sine_and_silence_give_what_the_maths_says) {
    ScratchDir dir;
    const std::string sine = dir.file("half scale sine ü.wav");
    const std::string silence = dir.file("silence.wav");
    // The name holds spaces and a letter outside ASCII, so the path has to survive being handed to
    // the tool. Writing at 8000 Hz, the rate the analysis asks for, keeps resampling from changing
    // the levels.
    ffmpeg_make({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t):s=8000:d=2", "-c:a",
                 "pcm_s16le", sine});
    ffmpeg_make(
        {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "2", "-c:a", "pcm_s16le", silence});

    const LoudnessSeries s = analyze_audio_rms(sine, 0.25, 8000, {});
    ASSERT_EQ(s.times.size(), 8u);  // 16000 samples, 2000 per block
    // Times mark the start of a block: the last of eight begins at 1.75 s, not at 2.0 s.
    EXPECT_EQ(s.times[7], 7 * 0.25);
    for (size_t i = 0; i < s.size(); ++i) {
        // The RMS of a sine is its amplitude over the square root of 2, here about 0.3536. A block
        // holds 250 whole periods, so no part period shifts the result.
        EXPECT_NEAR(s.rms[i], 0.5 / std::sqrt(2.0), 0.002) << i;
        // With 8 samples per period one of them falls right on the crest, so the sampled peak does
        // reach 0.5.
        EXPECT_NEAR(s.peak[i], 0.5, 0.002) << i;
    }
    // A 1 kHz tone lies inside the speech band: the band-limited series keeps most of it.
    const LoudnessSeries sp = analyze_audio_speech_rms(sine, 0.25, 8000, 200, 3000, {});
    ASSERT_EQ(sp.times.size(), 8u);
    // The size check above matters here: two empty series would both have mean 0.
    EXPECT_GT(mean(sp.rms), 0.8 * mean(s.rms));

    const LoudnessSeries q = analyze_audio_rms(silence, 0.1, 8000, {});
    ASSERT_EQ(q.times.size(), 20u);
    // The double result of 6 * 0.1. Adding 0.1 six times gives 0.6 instead, so this exact check
    // holds the times to index times step, which does not gather error over a long recording.
    EXPECT_EQ(q.times[6], 0.6000000000000001);
    for (size_t i = 0; i < q.size(); ++i) {
        // Exact zero is right here: digital silence consists of zero samples, so there is nothing
        // to round.
        EXPECT_EQ(q.rms[i], 0.0);
        EXPECT_EQ(q.peak[i], 0.0);
    }
}

TEST(Loudness, a_low_hum_is_mostly_outside_the_speech_band) {
    ScratchDir dir;
    const std::string hum = dir.file("hum.wav");
    // 50 Hz lies two octaves below the 200 Hz corner of the high-pass filter, so most of the tone
    // is filtered out, though not all of it.
    ffmpeg_make(
        {"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*50*t):s=8000:d=2", "-c:a", "pcm_s16le", hum});
    const LoudnessSeries full = analyze_audio_rms(hum, 0.25, 8000, {});
    const LoudnessSeries speech = analyze_audio_speech_rms(hum, 0.25, 8000, 200, 3000, {});
    // Filtering must not change the number of blocks, or the two series could not be compared
    // block by block.
    ASSERT_EQ(full.size(), speech.size());
    EXPECT_LT(mean(speech.rms), 0.3 * mean(full.rms));
}

TEST(Pictures, cuts_come_out_at_their_times) {
    ScratchDir dir;
    const std::string cuts = dir.file("cuts \"q\".mp4");
    // Three plain colours of 2 s each, so the cuts belong at 2 s and 4 s. The quotes in the file
    // name test that the path is passed on untouched.
    ffmpeg_make({"-f", "lavfi", "-i",
                 "color=c=red:s=160x120:r=10:d=2,format=yuv420p[a];"
                 "color=c=blue:s=160x120:r=10:d=2,format=yuv420p[b];"
                 "color=c=green:s=160x120:r=10:d=2,format=yuv420p[c];[a][b][c]concat=n=3",
                 "-c:v", "libx264", "-preset", "ultrafast", "-g", "5", cuts});
    const SceneScores scores = analyze_scenes(cuts);
    const SceneCutList c = cuts_above(scores, 0.35);
    ASSERT_EQ(c.size(), 2u);
    // Each change of colour scores high; the frames between score nothing at all.
    EXPECT_EQ(scores.size(), 2u);
    for (const SceneScore& s : scores) EXPECT_GT(s.score, 0.35);
    // The frames are 0.1 s apart, so 0.11 allows a cut to be one frame off and no more.
    EXPECT_NEAR(c[0], 2.0, 0.11);
    EXPECT_NEAR(c[1], 4.0, 0.11);
    EXPECT_TRUE(std::is_sorted(c.begin(), c.end()));
}

TEST(Pictures, any_threshold_applied_to_the_scores_finds_what_the_detector_finds_at_it) {
    // Four changes of colour of different strengths (scores about 0.23, 0.37, 0.20 and 0.48),
    // encoded as a streaming encoder does.
    ScratchDir dir;
    const std::string steps = dir.file("steps.mp4");
    ffmpeg_make({"-f", "lavfi", "-i",
                 "color=c=0x606060:s=160x120:r=25:d=1[a];color=c=0x7a7a7a:s=160x120:r=25:d=1[b];"
                 "color=c=0x3050a0:s=160x120:r=25:d=1[c];color=c=0xc04040:s=160x120:r=25:d=1[d];"
                 "testsrc2=s=160x120:r=25:d=1[e];[a][b][c][d][e]concat=n=5,format=yuv420p",
                 "-c:v", "libx264", "-preset", "veryfast", "-bf", "3", steps});
    const SceneScores scores = analyze_scenes(steps);
    // One more than the number of scores, so the first threshold passes the "fewer than before"
    // check even when it keeps them all. With the strengths above, the counts run 4, 3, 2, 1 and
    // 0.
    size_t last = scores.size() + 1;
    for (const double thresh : {0.1, 0.21, 0.3, 0.4, 0.5}) {
        // The detector run at the threshold itself, as the tool reports the frames it passes.
        const media::CaptureResult r = media::run_capture(
            {media::FFMPEG, "-hide_banner", "-i", media::tool_path(steps), "-an", "-vf",
             "select='gt(scene," + std::to_string(thresh) + ")',showinfo", "-f", "null", "-"});
        SceneCutList direct;
        std::string line;
        for (std::istringstream in(r.output); std::getline(in, line);) {
            const size_t at = line.find("pts_time:");
            // Both marks are needed, as showinfo also prints lines that carry no frame time.
            if (line.find("showinfo") != std::string::npos && at != std::string::npos)
                direct.push_back(std::stod(line.substr(at + 9)));
        }
        const SceneCutList applied = cuts_above(scores, thresh);
        ASSERT_EQ(applied.size(), direct.size()) << thresh;
        // Close rather than equal, because the tool prints its times with a limited number of
        // digits.
        for (size_t i = 0; i < direct.size(); ++i) EXPECT_NEAR(applied[i], direct[i], 1e-6);
        EXPECT_LT(applied.size(), last) << thresh;  // each threshold here drops a cut
        last = applied.size();
    }
}

TEST(Pictures, still_picture_has_no_motion_and_a_moving_one_has_some) {
    ScratchDir dir;
    const std::string still = dir.file("still.mp4");
    const std::string moving = dir.file("moving.mp4");
    ffmpeg_make({"-f", "lavfi", "-i", "color=c=gray:s=160x120:r=10:d=4", "-c:v", "libx264",
                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", still});
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=4", "-c:v", "libx264", "-preset",
                 "ultrafast", "-pix_fmt", "yuv420p", moving});
    const MotionSeries s = analyze_motion(still, 2);
    const MotionSeries m = analyze_motion(moving, 2);
    // 4 s at 2 pictures a second are 8 pictures, and comparing neighbours gives 7 differences.
    // These checks also stop an empty series from passing as still.
    ASSERT_GE(s.size(), 7u);
    ASSERT_GE(m.size(), 7u);
    EXPECT_LT(mean_motion(s), 0.5);
    EXPECT_GT(mean_motion(m), 2.0);
    for (size_t i = 1; i < m.size(); ++i) EXPECT_GT(m[i].time, m[i - 1].time);
    // Two pictures a second put the samples 0.5 s apart.
    EXPECT_NEAR(m[1].time - m[0].time, 0.5, 1e-9);
}

TEST(Pictures, missing_streams_give_empty_series) {
    ScratchDir dir;
    const std::string no_audio = dir.file("no audio.mp4");
    const std::string no_video = dir.file("no video.m4a");
    brelvik::testing::make_clip(no_audio, 2.0, false, true);
    brelvik::testing::make_clip(no_video, 2.0, true, false);
    EXPECT_TRUE(analyze_audio_rms(no_audio, 0.25, 8000, {}).empty());
    EXPECT_TRUE(analyze_audio_speech_rms(no_audio, 0.25, 8000, 200, 3000, {}).empty());
    EXPECT_TRUE(analyze_motion(no_video, 2).empty());
    // A floor can be given in place of the default; without a picture stream it makes no
    // difference.
    EXPECT_TRUE(analyze_scenes(no_video, 0.35).empty());
    // A file that cannot be opened gives an empty series, not an exception. Callers cannot tell it
    // from a file without picture by the result alone.
    EXPECT_TRUE(analyze_motion(dir.file("missing.mp4"), 2).empty());
}

TEST(Pictures, a_missing_tool_is_an_error_for_the_caller) {
    const std::string saved = media::FFMPEG;
    media::FFMPEG = "/nonexistent/ffmpeg";
    EXPECT_THROW(analyze_audio_rms("a.mp4", 0.25, 8000, {}), media::ToolStartError);
    EXPECT_THROW(analyze_motion("a.mp4", 2), media::ToolStartError);
    // Later tests in this process use the same global. EXPECT_THROW does not leave the test and
    // catches other exceptions too, so this line is reached even when a check above fails.
    media::FFMPEG = saved;
}

TEST(Pictures, motion_series_is_the_same_on_every_run_of_a_long_recording) {
    ScratchDir dir;
    const std::string rec = dir.file("three minutes.mp4");
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=15:d=180", "-c:v", "libx264", "-preset",
                 "ultrafast", "-pix_fmt", "yuv420p", rec});
    const MotionSeries a = analyze_motion(rec, 10);
    const MotionSeries b = analyze_motion(rec, 10);
    // 180 s at 10 pictures a second give 1800 pictures and 1799 differences; the bound leaves a
    // little room at the ends. Losing a block of output on the way would fall below it.
    EXPECT_GE(a.size(), 1790u);
    // Exact equality of times and values, so a sample dropped, doubled or mixed up in one run
    // shows.
    EXPECT_EQ(a, b);
    for (size_t i = 1; i < a.size(); ++i) ASSERT_GT(a[i].time, a[i - 1].time) << i;
}

TEST(Pictures, text_in_the_file_header_never_becomes_a_motion_sample) {
    ScratchDir dir;
    const std::string clip = dir.file("tagged.mp4");
    // The tags imitate the text that the motion pass prints for a frame. ffmpeg logs a file's tags
    // at info level, the level this pass runs at, so they can turn up beside the real values.
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=6", "-metadata",
                 "comment=pts_time:99.5 lavfi.signalstats.YAVG=7", "-metadata",
                 "title=pts_time:99.5 lavfi.signalstats.YAVG=7", "-c:v", "libx264", "-preset",
                 "ultrafast", clip});
    // Repeated because how log text and frame values interleave may vary from run to run.
    for (int run = 0; run < 3; ++run) {
        const MotionSeries m = analyze_motion(clip, 2);
        // 6 s at 2 pictures a second give 12 pictures and 11 differences, so 10 leaves one to
        // spare.
        ASSERT_GE(m.size(), 10u);
        for (const auto& s : m) {
            // The clip ends at 6 s, so a time of 99.5 could come only from the tags.
            EXPECT_LT(s.time, 6.5);
            EXPECT_NE(s.value, 7.0);
        }
        EXPECT_TRUE(std::is_sorted(m.begin(), m.end(),
                                   [](const auto& a, const auto& b) { return a.time < b.time; }));
    }
}
