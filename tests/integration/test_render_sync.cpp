// Picture and sound stay together: a recording with a flash and a beep at the same instants is
// built with 1x, 2x and 6x parts in both engines, and every flash is found with its beep in the
// output, by timestamps and sample by sample. The sound is measured on the recording's time line
// and from the track that is rendered.
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>

#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "jobs/analysis_job.h"
#include "jobs/job_host.h"
#include "media/process.h"
#include "media/tools.h"
#include "model/plan_settings.h"
#include "render/export.h"
#include "scoring/autofit.h"
#include "support/defaults.h"
#include "support/direct_host.h"
#include "support/marked_media.h"
#include "support/media_gen.h"
#include "support/scratch.h"
#include "support/words.h"

namespace fs = std::filesystem;
using namespace brelvik;
using brelvik::testing::ffmpeg_make;
using brelvik::testing::probe;
using brelvik::testing::ScratchDir;

namespace {

constexpr int kRate = 48000;

std::vector<std::int16_t> decoded_sound(const std::string& file, bool by_timestamps) {
    return brelvik::testing::decode_sound(file, 0, by_timestamps);
}

// Onsets of beeps: the first loud sample after at least 0.3 s of quiet.
std::vector<double> beep_onsets(const std::vector<std::int16_t>& s) {
    std::vector<double> out;
    long long last_loud = -kRate;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(static_cast<int>(s[i])) < 3000) continue;
        if (static_cast<long long>(i) - last_loud > kRate * 3 / 10)
            out.push_back(static_cast<double>(i) / kRate);
        last_loud = static_cast<long long>(i);
    }
    return out;
}

// Times of the frames where a flash begins, and the number of frames.
std::pair<std::vector<double>, size_t> flash_onsets(const std::string& file) {
    const media::CaptureResult r = media::run_capture(
        {media::FFPROBE, "-v", "error", "-f", "lavfi", "-i", "movie=" + file + ",signalstats",
         "-show_entries", "frame=pts_time:frame_tags=lavfi.signalstats.YAVG", "-of", "csv=p=0"});
    std::vector<double> out;
    size_t frames = 0;
    bool bright = false;
    std::string_view rest = r.output;
    while (!rest.empty()) {
        const size_t nl = std::min(rest.find('\n'), rest.size());
        const std::string line(rest.substr(0, nl));
        rest.remove_prefix(std::min(nl + 1, rest.size()));
        const size_t comma = line.find(',');
        if (comma == std::string::npos) continue;
        ++frames;
        const double t = text::parse_double(line.substr(0, comma)).value_or(-1);
        const bool now = text::parse_double(line.substr(comma + 1)).value_or(0) > 128;
        if (now && !bright) out.push_back(t);
        bright = now;
    }
    return {out, frames};
}

class Sync : public ::testing::Test, public brelvik::testing::ScratchWithTemp {};

// A loud 1 kHz burst from `at` for 0.5 s in an otherwise silent track of `seconds`.
std::string burst(double at, double seconds) {
    return "aevalsrc='if(between(t," + std::to_string(at) + "," + std::to_string(at + 0.5) +
           "),0.8*sin(2*PI*1000*t),0)':s=8000:d=" + std::to_string(seconds);
}

double loudest_block_time(const LoudnessSeries& s) {
    const auto it = std::max_element(s.rms.begin(), s.rms.end());
    return it == s.rms.end() ? -1.0 : s.times[static_cast<size_t>(it - s.rms.begin())];
}

}  // namespace

TEST_F(Sync, every_flash_meets_its_beep_in_both_engines) {
    // A flash (6 frames) and a beep (0.2 s) together at 1 s, 4 s, 7 s, …; the parts are chosen
    // so that each flash falls on a frame of the output's frame grid.
    const std::string source = dir.file("flash and beep.mp4");
    ffmpeg_make(
        {"-f", "lavfi", "-i",
         "color=c=black:s=160x120:r=30:d=24,geq=lum='if(lt(mod(T\\,3)-1\\,0.2)*gte(mod(T\\,3)-1\\,"
         "0)\\,235\\,16)'"
         ":cb=128:cr=128",
         "-f", "lavfi", "-i",
         // over a quiet bed of noise, as a recording's sound is never digital silence
         "aevalsrc='0.03*(2*random(0)-1)+if(between(mod(t\\,3)-1\\,0\\,0.2)\\,0.8*sin(2*PI*1000*"
         "t)\\,0)':s=48000:d=24",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", source});
    const Timeline tl = {{0, 6, SegmentClass::H, false},
                         {6, 12, SegmentClass::L, false},
                         {12, 24, SegmentClass::M, false}};
    render::RenderParams p = brelvik::testing::default_render_params();
    p.preset = "ultrafast";
    p.speeds.speed_l = 6.0;
    p.speeds.speed_m = 2.0;
    p.audio_l_mode = brelvik::scoring::audio_mode_of("Speed");
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "standard");
        p.fast = fast;
        const std::string out = dir.file(fast ? "fast.mp4" : "standard.mp4");
        const render::BuildResult r = render::export_smart(source, tl, out, p, {});
        ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
        const auto [flashes, frames] = flash_onsets(out);
        ASSERT_EQ(flashes.size(), 8u);  // 2 at 1x, 2 at 6x, 4 at 2x
        EXPECT_EQ(frames, 180u + 30u + 180u);
        for (const bool by_timestamps : {true, false}) {
            SCOPED_TRACE(by_timestamps ? "by timestamps" : "sample by sample");
            const auto sound = decoded_sound(out, by_timestamps);
            const auto beeps = beep_onsets(sound);
            ASSERT_EQ(beeps.size(), flashes.size());
            for (size_t i = 0; i < flashes.size(); ++i) {
                EXPECT_NEAR(beeps[i], flashes[i], 0.020) << "event " << i;
            }
            // The sound lasts as long as the picture, within one frame.
            EXPECT_NEAR(static_cast<double>(sound.size()) / kRate, frames / 30.0, 1.0 / 30.0);
        }
    }
}

// Sped-up sound lands with its picture at every speed: each part holds a flash and a beep at one
// second and three seconds of its own output time (the first and the last of the part), and the
// beep's onset is found within 10 ms of the flash's frame, in both engines, with and without
// copying (the 1x part before the sped-up ones is copied), from the first part to the last.
TEST_F(Sync, sped_up_sound_lands_with_its_picture_at_every_speed) {
    constexpr double kFps = 30.0;
    const std::vector<std::array<double, 3>> builds = {
        {1.0, 1.5, 2.0}, {1.0, 3.0, 6.0}, {1.0, 10.0, 20.0}};
    for (const auto& speeds : builds) {
        // Part k lasts 4 s of output: 4 k s of the recording. Its flashes and beeps begin at
        // k s and 3 k s into it, which fall on output frames at every speed (30 k frames in),
        // and last 0.15 k s, so that each lasts 0.15 s in the output.
        std::string lum = "16", beep = "0";
        Timeline tl;
        double at = 0.0;
        const SegmentClass classes[] = {SegmentClass::H, SegmentClass::M, SegmentClass::L};
        for (size_t i = 0; i < speeds.size(); ++i) {
            const double k = speeds[i];
            for (const double offset : {k, 3.0 * k}) {
                const std::string from = std::to_string(at + offset);
                const std::string to = std::to_string(at + offset + 0.15 * k);
                lum = "if(between(T\\," + from + "\\," + to + ")\\,235\\," + lum + ")";
                beep = "if(between(t\\," + from + "\\," + to + ")\\,0.8*sin(2*PI*1000*t)\\," +
                       beep + ")";
            }
            tl.push_back({at, at + 4.0 * k, classes[i], false});
            at += 4.0 * k;
        }
        const std::string source = dir.file("speeds " + std::to_string(speeds[2]) + ".mp4");
        ffmpeg_make({"-f", "lavfi", "-i",
                     "color=c=black:s=160x120:r=30:d=" + std::to_string(at) + ",geq=lum='" + lum +
                         "':cb=128:cr=128",
                     "-f", "lavfi", "-i",
                     "aevalsrc='0.03*(2*random(0)-1)+" + beep + "':s=48000:d=" + std::to_string(at),
                     "-c:v", "libx264", "-preset", "veryfast", "-g", "30", "-pix_fmt", "yuv420p",
                     "-c:a", "aac", source});
        render::RenderParams p = brelvik::testing::default_render_params();
        p.preset = "ultrafast";
        p.speeds.speed_h = speeds[0];
        p.speeds.speed_m = speeds[1];
        p.speeds.speed_l = speeds[2];
        p.audio_m_mode = p.audio_l_mode = brelvik::scoring::audio_mode_of("Speed");
        for (const std::string engine : {"standard", "fast", "fast, copying"}) {
            SCOPED_TRACE(engine + " at " + std::to_string(speeds[2]));
            p.fast = engine != "standard";
            p.copy = engine == "fast, copying";
            const std::string out = dir.file(p.copy ? "copying.mp4" : engine + ".mp4");
            std::vector<std::string> said;
            JobReporter reporter;
            reporter.log = [&](const std::string& line) { said.push_back(line); };
            const render::BuildResult r = render::export_smart(source, tl, out, p, reporter);
            ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
            EXPECT_EQ(std::count(said.begin(), said.end(), "log_copy_on"), p.copy ? 1 : 0);
            const auto [flashes, frames] = flash_onsets(out);
            ASSERT_EQ(frames, static_cast<size_t>(3 * 4 * kFps));
            ASSERT_EQ(flashes.size(), 6u);
            for (size_t i = 0; i < flashes.size(); ++i) {
                // 1 s and 3 s into each part of 4 s
                EXPECT_NEAR(flashes[i], 4.0 * static_cast<double>(i / 2) + (i % 2 ? 3.0 : 1.0),
                            0.5 / kFps);
            }
            for (const bool by_timestamps : {true, false}) {
                SCOPED_TRACE(by_timestamps ? "by timestamps" : "sample by sample");
                const auto beeps = beep_onsets(decoded_sound(out, by_timestamps));
                ASSERT_EQ(beeps.size(), flashes.size());
                for (size_t i = 0; i < flashes.size(); ++i) {
                    std::cout << "[measured] " << engine << ", " << speeds[i / 2] << "x "
                              << (i % 2 ? "last" : "first")
                              << " beep: " << 1000.0 * (beeps[i] - flashes[i]) << " ms\n";
                    EXPECT_NEAR(beeps[i], flashes[i], 0.010)
                        << speeds[i / 2] << "x, " << (i % 2 ? "last" : "first") << " beep";
                }
            }
        }
    }
}

TEST_F(Sync, a_late_sound_is_measured_on_the_recordings_time_line) {
    // The sound starts 2 s after the picture; its burst is at 10 s of the recording.
    const std::string late = dir.file("late sound.mkv");
    ffmpeg_make({"-f",         "lavfi",
                 "-i",         "testsrc2=s=160x120:r=25:d=20",
                 "-itsoffset", "2",
                 "-f",         "lavfi",
                 "-i",         burst(8.0, 18.0),
                 "-map",       "0:v",
                 "-map",       "1:a",
                 "-c:v",       "libx264",
                 "-preset",    "ultrafast",
                 "-c:a",       "aac",
                 late});
    const media::StreamTiming timing = media::probe_stream_timing(late);
    EXPECT_NEAR(timing.audio_offset, 2.0, 0.15);  // the container rounds the picture's start
    const analysis::AudioPlacement place{timing.audio_offset, false};
    const LoudnessSeries standard = analysis::analyze_audio_rms(late, 0.25, 8000, place);
    EXPECT_NEAR(loudest_block_time(standard), 10.0, 0.25);
    const analysis::AllSignals one =
        analysis::analyze_all({.path = late, .floor = 0.35, .audio_offset = timing.audio_offset});
    EXPECT_NEAR(loudest_block_time(one.audio), 10.0, 0.25);
    EXPECT_NEAR(loudest_block_time(one.speech), 10.0, 0.25);
}

TEST_F(Sync, sound_that_starts_before_the_picture_is_measured_on_the_pictures_clock) {
    // The picture starts about 1.5 s into the file (the muxer moves it a little); at 5 s of the
    // picture it turns from black to a moving pattern. The sound bursts 6.5 s into the file.
    const std::string early = dir.file("early sound.mkv");
    ffmpeg_make({"-itsoffset",
                 "1.5",
                 "-f",
                 "lavfi",
                 "-i",
                 "color=c=black:s=160x120:r=25:d=5[a];testsrc2=s=160x120:r=25:d=5[b];[a][b]concat",
                 "-f",
                 "lavfi",
                 "-i",
                 burst(6.5, 11.5),
                 "-map",
                 "0:v",
                 "-map",
                 "1:a",
                 "-c:v",
                 "libx264",
                 "-preset",
                 "ultrafast",
                 "-c:a",
                 "aac",
                 early});
    const double picture_start = media::probe_stream_timing(early).picture_start;
    ASSERT_NEAR(picture_start, 1.5, 0.2);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "one decode" : "four passes");
        brelvik::testing::DirectHost host;
        host.model.set_text("input_file", early);
        host.model.set_bool("fast_mode", fast);
        host.model.set_bool("use_cache", false);
        const core::AnalysisOutcome outcome = core::_analyze_worker(host);
        ASSERT_TRUE(outcome.result) << i18n::tr(outcome.failure);
        const Measurements& m = outcome.result->measured;
        EXPECT_EQ(m.rate_num, 25 * m.rate_den);  // the estimate counts whole frames
        // The time line is the picture's 10 s, not the file's 11.5 s.
        EXPECT_NEAR(outcome.result->duration, 10.0, 0.1);
        EXPECT_NEAR(loudest_block_time(m.audio), 6.5 - picture_start, 0.3);
        const auto moving = std::find_if(m.motion.begin(), m.motion.end(),
                                         [](const MotionSample& s) { return s.value > 5.0; });
        ASSERT_NE(moving, m.motion.end());
        EXPECT_NEAR(moving->time, 5.0, 0.6);
        const SceneCutList cuts = cuts_above(m.scenes, 0.35);
        ASSERT_FALSE(cuts.empty());
        EXPECT_NEAR(cuts.front(), 5.0, 0.1);
    }
}

TEST_F(Sync, both_engines_measure_the_track_that_is_rendered) {
    // Track 1 (mono) bursts at 4 s; track 2 (six channels, ffmpeg's own choice) bursts at 12 s.
    const std::string two = dir.file("two tracks.mkv");
    ffmpeg_make({"-f",      "lavfi",     "-i",   "testsrc2=s=160x120:r=25:d=16",
                 "-f",      "lavfi",     "-i",   burst(4.0, 16.0),
                 "-f",      "lavfi",     "-i",   burst(12.0, 16.0),
                 "-map",    "0:v",       "-map", "1:a",
                 "-map",    "2:a",       "-c:v", "libx264",
                 "-preset", "ultrafast", "-c:a", "aac",
                 "-ac:a:1", "6",         two});
    const media::StreamTiming timing = media::probe_stream_timing(two);
    ASSERT_EQ(timing.audio_streams, 2);
    const analysis::AudioPlacement place{timing.audio_offset, timing.audio_streams > 1};
    const LoudnessSeries standard = analysis::analyze_audio_rms(two, 0.25, 8000, place);
    const LoudnessSeries speech =
        analysis::analyze_audio_speech_rms(two, 0.25, 8000, 200, 3000, place);
    const analysis::AllSignals one =
        analysis::analyze_all({.path = two, .floor = 0.35, .audio_offset = timing.audio_offset});
    EXPECT_NEAR(loudest_block_time(standard), 4.0, 0.25);
    EXPECT_NEAR(loudest_block_time(speech), 4.0, 0.25);
    EXPECT_NEAR(loudest_block_time(one.audio), 4.0, 0.25);
    ASSERT_EQ(standard.rms.size(), one.audio.rms.size());
    for (size_t i = 0; i < standard.rms.size(); ++i)
        EXPECT_NEAR(standard.rms[i], one.audio.rms[i], 1e-3) << i;

    // The build renders that same track: its burst is heard at 4 s of a 1x output.
    const std::string out = dir.file("rendered.mp4");
    render::RenderParams p = brelvik::testing::default_render_params();
    p.preset = "ultrafast";
    ASSERT_TRUE(render::export_smart(two, {{0, 16, SegmentClass::H, false}}, out, p, {}).ok());
    const auto beeps = beep_onsets(decoded_sound(out, false));
    ASSERT_EQ(beeps.size(), 1u);
    EXPECT_NEAR(beeps[0], 4.0, 0.03);
}

TEST_F(Sync, the_estimate_counts_the_frames_built_when_the_picture_ends_before_the_file) {
    // 60 fps picture of 29.95 s and 30 s of sound in one MP4, as a recorder that stops the
    // picture first writes it.
    const std::string short_picture = dir.file("short picture.mp4");
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=60:d=29.95", "-f", "lavfi", "-i",
                 "sine=f=440:d=30:sample_rate=48000", "-c:v", "libx264", "-preset", "ultrafast",
                 "-c:a", "aac", short_picture});
    const media::StreamTiming timing = media::probe_stream_timing(short_picture);
    ASSERT_LT(timing.picture_length, 29.99);
    brelvik::testing::DirectHost host;
    host.model.set_text("input_file", short_picture);
    host.model.set_bool("use_cache", false);
    const core::AnalysisOutcome outcome = core::_analyze_worker(host);
    ASSERT_TRUE(outcome.result) << i18n::tr(outcome.failure);
    const Measurements& m = outcome.result->measured;
    EXPECT_EQ(m.picture_frames, 1797);
    // The last part runs to the file's end: at 1x its frames stop where the picture does.
    const Timeline tl = {{0.0, 10.0, SegmentClass::L, false}, {10.0, 30.0, SegmentClass::H, true}};
    const double estimate = scoring::estimate_output_duration(
        tl, core::class_speeds(host.model), m.rate_num, m.rate_den, m.picture_frames);
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast engine" : "standard engine");
        render::RenderParams p = brelvik::testing::default_render_params();
        p.fast = fast;
        p.preset = "ultrafast";
        const std::string out = dir.file(fast ? "fast.mp4" : "standard.mp4");
        const render::BuildResult r = render::export_smart(short_picture, tl, out, p, {});
        ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
        EXPECT_EQ(flash_onsets(out).second, static_cast<size_t>(std::llround(estimate * 60.0)));
    }
}
