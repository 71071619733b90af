// The cut for a video editor: MLT rendered by melt, OpenTimelineIO read back against its schema
// rules, the EDL read back by a small reader, the XML files well formed; all add up to the plan.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <tuple>

#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "media/process.h"
#include "media/tools.h"
#include "render/export.h"
#include "scoring/autofit.h"
#include "support/defaults.h"
#include "support/marked_media.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::ScratchDir;
using json = nlohmann::json;
using C = SegmentClass;

namespace {

// 12 seconds of a moving pattern with a tone, at 29.97 or 25 frames per second.
std::string make_recording(const ScratchDir& dir, const std::string& rate) {
    std::string name = rate;
    // The slash in "30000/1001" would be read as a folder in the path, so the file becomes "match
    // 30000_1001.mp4".
    std::replace(name.begin(), name.end(), '/', '_');
    const std::string path = dir.file("match " + name + ".mp4");
    // The picture changes from frame to frame, so a comparison can tell a wrong frame from the
    // right one, and the low crf keeps the encoding loss small.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=320x180:d=12:r=" + rate, "-f",
                                   "lavfi", "-i", "sine=f=500:r=48000:d=12", "-c:v", "libx264",
                                   "-preset", "ultrafast", "-crf", "12", "-c:a", "aac", "-shortest",
                                   path});
    return path;
}

// Five parts without gaps over the 12 seconds. At the speeds 1, 3 and 6 used below they play 2 + 1
// + 0.5 + 2 + 0.33 = 5.83 seconds. The Low parts are at index 2 and 4, which the tests rely on.
const Timeline kTimeline = {{0, 2, C::H, true},
                            {2, 5, C::M, false},
                            {5, 8, C::L, false},
                            {8, 10, C::H, false},
                            {10, 12, C::L, false}};

// High plays at 1x, Medium at 3x with its sound sped up, Low at 6x without its sound. The tests
// repeat these speeds as {1.0, 3.0, 6.0} for the estimate, so both places have to change together.
render::RenderParams params(const std::string& input, const std::string& music = {}) {
    render::RenderParams p = brelvik::testing::default_render_params();
    p.input_path = input;
    p.speeds.speed_h = 1.0;
    p.speeds.speed_m = 3.0;
    p.speeds.speed_l = 6.0;
    p.speeds.behavior_m = brelvik::scoring::behavior_of("Speed");
    p.speeds.behavior_l = brelvik::scoring::behavior_of("Speed");
    p.audio_m_mode = brelvik::scoring::audio_mode_of("Speed");
    p.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    p.music_path = music;
    return p;
}

interchange::EditPlan plan_for(const render::RenderParams& p) {
    const interchange::EditPlanResult made = interchange::probe_edit_plan(kTimeline, p);
    // An ASSERT can't be used in a function that returns a value, so a failed plan is reported
    // here and the plan is returned all the same.
    EXPECT_FALSE(made.failure) << i18n::tr(made.failure);
    return made.plan;
}

// The luma PSNR of frame_a of a against frame_b of b.
double psnr_of(const std::string& a, long long frame_a, const std::string& b, long long frame_b) {
    // Each select lets one frame through, counted from 0, and setpts moves it to time zero so that
    // psnr pairs the two although they come from different times. The backslash keeps the comma
    // inside eq() from ending the filter.
    const auto out =
        media::run_capture({media::FFMPEG, "-hide_banner", "-i", a, "-i", b, "-filter_complex",
                            "[0:v]select=eq(n\\," + std::to_string(frame_a) +
                                "),setpts=PTS-STARTPTS[x];[1:v]select=eq(n\\," +
                                std::to_string(frame_b) + "),setpts=PTS-STARTPTS[y];[x][y]psnr",
                            "-frames:v", "1", "-f", "null", "-"});
    // The picture's luma: MLT passes chroma through a conversion of its own.
    const size_t at = out.output.find("PSNR y:");
    // Without a result the test fails with ffmpeg's output, and the 0.0 returned lies below every
    // limit asked for.
    if (at == std::string::npos) {
        ADD_FAILURE() << out.output;
        return 0.0;
    }
    // Skips the 7 characters of "PSNR y:" and reads up to the next space, so "PSNR y:45.2 u:"
    // gives 45.2. Identical pictures give "inf", which is turned into a plain 100.
    const std::string v = out.output.substr(at + 7, out.output.find(' ', at + 7) - at - 7);
    return v == "inf" ? 100.0 : std::stod(v);
}

}  // namespace

TEST(EditExport, timecode_counts_frames_with_and_without_dropped_numbers) {
    // At 29.97 the numbers 00 and 01 are skipped at each minute except every tenth: frame 1800
    // reads 00:01:00;02, and ten minutes are 18000 - 9 * 2 = 17982 frames. At 59.94 four numbers
    // are skipped. The rates 25, 30 and 23.976 count straight on, with ":" before the frames.
    const struct {
        long long frame, num, den;
        const char* text;
    } cases[] = {
        {0, 25, 1, "00:00:00:00"},           {90000, 25, 1, "01:00:00:00"},
        {1799, 30000, 1001, "00:00:59;29"},  {1800, 30000, 1001, "00:01:00;02"},
        {17982, 30000, 1001, "00:10:00;00"}, {107892, 30000, 1001, "01:00:00;00"},
        {3600, 60000, 1001, "00:01:00;04"},  {1800, 30, 1, "00:01:00:00"},
        {1440, 24000, 1001, "00:01:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(interchange::timecode(c.frame, c.num, c.den), c.text) << c.frame << " " << c.num;
}

TEST(EditExport, the_plan_is_the_build_in_frames_with_the_music_where_the_build_puts_it) {
    ScratchDir dir;
    const std::string video = make_recording(dir, "30000/1001");
    const std::string music = dir.file("bed.wav");
    // Shorter than the first Low part, which plays 3 / 6 = 0.5 seconds, so the music has to start
    // again within it.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:r=48000:d=0.4", music});
    const interchange::EditPlan e = plan_for(params(video, music));
    EXPECT_EQ(e.rate_num, 30000);
    EXPECT_EQ(e.rate_den, 1001);
    EXPECT_EQ(e.width, 320);
    // One clip for each part of the timeline; an ASSERT because clips up to index 4 are read
    // below.
    ASSERT_EQ(e.clips.size(), 5u);
    long long rec = 0;
    for (const interchange::EditClip& c : e.clips) {
        // Each clip starts on the record side exactly where the one before it ended, with no gap
        // or overlap.
        EXPECT_EQ(c.rec_in, rec);
        rec += c.frames;
        // The length is the source length divided by the speed, within one frame for rounding:
        // about 90 source frames at 6x give about 15.
        EXPECT_NEAR(static_cast<double>(c.frames), c.src_frames / c.factor, 1.0);
    }
    EXPECT_EQ(e.total_frames, rec);
    // Clip 2 is Low, whose sound mode is "Mute"; clip 1 is Medium and keeps its sound, sped up.
    EXPECT_TRUE(e.clips[2].muted);
    EXPECT_FALSE(e.clips[1].muted);
    // The music lies under the two Low parts, continuing from stretch to stretch and starting
    // again at the end of its 0.4-second file.
    long long bed = 0;
    for (const interchange::MusicClip& m : e.music_clips) {
        // No piece may read past the end of the music file; a longer stretch needs a further
        // piece.
        EXPECT_LE(m.music_in + m.frames, e.music_frames);
        bed += m.frames;
    }
    EXPECT_EQ(bed, e.clips[2].frames + e.clips[4].frames);
    // The first stretch alone is longer than the file and takes two pieces, and the second Low
    // part adds at least one more.
    EXPECT_GT(e.music_clips.size(), 2u);
    EXPECT_TRUE(e.music_clips.front().fade_in);
    // The fades as volume keyframes of the MLT music bed, in ascending order.
    const std::string mlt = interchange::mlt_text(e);
    size_t at = 0, levels = 0;
    // Finds each "level" property in the text, steps over the 8 characters of the match and reads
    // up to the next tag: a list such as "0=...;5=...", split at the semicolons into a frame and
    // its value.
    while ((at = mlt.find("\"level\">", at)) != std::string::npos) {
        at += 8;
        // Starts below zero so that a key at frame 0 passes; after it each frame must be greater
        // than the last, which also rules out two keys on one frame.
        long long before = -1;
        std::istringstream keys(mlt.substr(at, mlt.find('<', at) - at));
        for (std::string key; std::getline(keys, key, ';');) {
            const long long frame = std::stoll(key.substr(0, key.find('=')));
            EXPECT_GT(frame, before) << key;
            before = frame;
        }
        ++levels;
    }
    // Every music clip has exactly one such list. This also catches a search that found nothing,
    // where the checks inside the loop would never run.
    EXPECT_EQ(levels, e.music_clips.size());
}

TEST(EditExport, mlt_renders_in_melt_to_the_planned_length_and_the_source_pictures) {
    const QString melt = QStandardPaths::findExecutable("melt");
    // A missing melt fails the test instead of skipping it.
    ASSERT_FALSE(melt.isEmpty()) << "melt is installed by scripts/install-deps.sh";
    ScratchDir dir;
    const std::string video = make_recording(dir, "25");
    const interchange::EditPlan e = plan_for(params(video));
    const std::string doc = dir.file("cut.mlt");
    // The returned value is false when the file was written and holds the failure otherwise.
    ASSERT_FALSE(interchange::write_edit_file(e, doc));
    const std::string out = dir.file("melt.mp4");
    // The very low crf keeps melt's encoding from lowering the PSNR, which has to stay above 40 dB
    // below.
    const auto run =
        media::run_capture({melt.toStdString(), "-quiet", doc, "-consumer", "avformat:" + out,
                            "vcodec=libx264", "crf=4", "preset=ultrafast", "acodec=aac"});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const long long frames = std::stoll(brelvik::testing::probe(out, "stream=nb_frames", "v:0"));
    // Allows one frame of rounding for each clip, so five frames in all.
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(e.total_frames),
                static_cast<double>(e.clips.size()));
    const double estimate = scoring::estimate_output_duration(kTimeline, {1.0, 3.0, 6.0});
    // The same allowance in seconds: 5 clips at 25 frames per second leave 0.2 seconds around the
    // estimate of 5.83.
    EXPECT_NEAR(frames / e.rate(), estimate, e.clips.size() / e.rate());
    // The middle of the first part (played at 1x) is the source's picture at that time.
    const interchange::EditClip& first = e.clips[0];
    // The middle keeps clear of rounding at the cuts. At 1x the offset into the clip is the same
    // on both sides, so the 25th frame after rec_in is compared with the 25th after src_in.
    const long long mid = first.rec_in + first.frames / 2;
    EXPECT_GT(psnr_of(out, mid, video, first.src_in + (mid - first.rec_in)), 40.0);
    // and the middle of the fourth (also 1x), after three-times and six-times parts.
    const interchange::EditClip& fourth = e.clips[3];
    // Its record start is the sum of the three clips before it, so a wrong length or speed in one
    // of the faster parts would show a different picture here.
    const long long mid4 = fourth.rec_in + fourth.frames / 2;
    EXPECT_GT(psnr_of(out, mid4, video, fourth.src_in + (mid4 - fourth.rec_in)), 40.0);
}

// The mean level (dB) of a file's sound from `from` for `seconds`, as ffmpeg measures it.
double mean_volume(const std::string& path, double from, double seconds) {
    // Placed before -i, -ss and -t limit what is read from the file, so only that stretch is
    // measured. ffmpeg writes the level to its log and the sound itself goes nowhere.
    const auto r = media::run_capture({media::FFMPEG, "-hide_banner", "-ss", std::to_string(from),
                                       "-t", std::to_string(seconds), "-i", path, "-map", "0:a:0",
                                       "-af", "volumedetect", "-f", "null", "-"});
    const size_t at = r.output.find("mean_volume:");
    EXPECT_NE(at, std::string::npos) << r.output;
    // The 12 characters of "mean_volume:" are skipped, and stod passes over the space and stops
    // before " dB". Without a match the position can't be added to, so 0.0 is returned after the
    // failure above.
    return at == std::string::npos ? 0.0 : std::stod(r.output.substr(at + 12));
}

// The music under a muted part plays at the music's volume in melt, with fades as without them
// (the fades' keys and the volume share one filter), the volume scales it, and it fades in as in
// the build.
TEST(EditExport, mlt_music_plays_at_the_music_volume_in_melt) {
    const QString melt = QStandardPaths::findExecutable("melt");
    ASSERT_FALSE(melt.isEmpty()) << "melt is installed by scripts/install-deps.sh";
    ScratchDir dir;
    const std::string video = make_recording(dir, "30000/1001");
    const std::string music = dir.file("bed.wav");
    // Much longer than the stretches it lies under, so the music never starts again within a
    // measured window.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:r=48000:d=20", music});
    render::RenderParams p = params(video, music);
    p.speeds.speed_l = 2.0;  // the Low part 5-8 s plays 1.5 s of music, from 3.0 s on
    // The level of that stretch from `from` for `seconds`, by volume and fades.
    const auto level = [&](double volume, double fade_in, double fade_out, double from = 3.5,
                           double seconds = 0.5) {
        // Sets all three music values anew, so no call depends on the one before. The stretch runs
        // from 3.0 to 4.5 seconds, and the default window of 3.5 to 4.0 lies clear of fades of 0.2
        // seconds. The last check measures 3.0 to 3.6 instead, exactly the fade-in of 0.6: the
        // mean square of a line from 0 to 1 is 1/3, or -4.8 dB.
        p.music_volume = volume;
        p.music_fade_in = fade_in;
        p.music_fade_out = fade_out;
        const std::string doc = dir.file("music.mlt");
        EXPECT_FALSE(interchange::write_edit_file(plan_for(p), doc));
        const std::string out = dir.file("music.mkv");
        // Uncompressed sound keeps a lossy codec from shifting the measured level.
        const auto run =
            media::run_capture({melt.toStdString(), "-quiet", doc, "-consumer", "avformat:" + out,
                                "vcodec=libx264", "preset=ultrafast", "acodec=pcm_s16le"});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return mean_volume(out, from, seconds);
    };
    const double quiet = level(0.3, 0.0, 0.0), loud = level(0.8, 0.0, 0.0);
    // Volume is a factor on the amplitude, so the step from 0.3 to 0.8 is 20 * log10(2.67), about
    // 8.5 dB.
    EXPECT_NEAR(loud - quiet, 20.0 * std::log10(0.8 / 0.3), 0.5);
    EXPECT_NEAR(level(0.3, 0.2, 0.2), quiet, 0.5) << "with fades at 0.3";
    EXPECT_NEAR(level(0.8, 0.2, 0.2), loud, 0.5) << "with fades at 0.8";
    // A fade-in as the build makes it, a straight line in amplitude: a third of the power.
    EXPECT_NEAR(level(0.8, 0.6, 0.0, 3.0, 0.6) - level(0.8, 0.0, 0.0, 3.0, 0.6),
                10.0 * std::log10(1.0 / 3.0), 1.0);
}

// A sped-up part's sound in melt plays with its picture from the part's first beep to its last:
// each beep of the recording (200 Hz, 80 ms, every 2 s, so that it stays under the Nyquist
// frequency when a part raises its pitch 25 times) is heard where the plan puts its source
// time, within 40 ms, at 3x, 10x and 25x, after a part at 1x and a part at the same speed before.
TEST(EditExport, mlt_sped_up_sound_plays_with_its_picture_in_melt) {
    const QString melt = QStandardPaths::findExecutable("melt");
    ASSERT_FALSE(melt.isEmpty()) << "melt is installed by scripts/install-deps.sh";
    ScratchDir dir;
    const std::string video = dir.file("beeps.mkv");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=64", "-f", "lavfi", "-i",
         "aevalsrc='if(lt(mod(t-1,2),0.08),0.5*sin(2*PI*200*t),0)':s=48000:d=64", "-c:v", "libx264",
         "-preset", "ultrafast", "-c:a", "pcm_s16le", video});
    for (const double k : {3.0, 10.0, 25.0}) {
        SCOPED_TRACE(k);
        // Two parts at the speed, a second at 1x between them.
        const double span = k == 25.0 ? 28.0 : 14.0;
        const Timeline timeline = {{0, 2, C::H, false},
                                   {2, 2 + span, C::L, false},
                                   {2 + span, 4 + span, C::H, false},
                                   {4 + span, 4 + 2 * span, C::L, false}};
        render::RenderParams p = params(video);
        p.speeds.speed_l = k;
        p.audio_l_mode = brelvik::scoring::audio_mode_of("Speed");
        const interchange::EditPlanResult made = interchange::probe_edit_plan(timeline, p);
        ASSERT_FALSE(made.failure) << i18n::tr(made.failure);
        const interchange::EditPlan& e = made.plan;
        const std::string doc = dir.file("sped.mlt");
        ASSERT_FALSE(interchange::write_edit_file(e, doc));
        const std::string out = dir.file("sped.mkv");
        const auto run =
            media::run_capture({melt.toStdString(), "-quiet", doc, "-consumer", "avformat:" + out,
                                "vcodec=libx264", "preset=ultrafast", "acodec=pcm_s16le"});
        ASSERT_EQ(run.exit_code, 0) << run.output;
        const std::vector<double> heard =
            brelvik::testing::beep_onsets(brelvik::testing::decode_sound(out, 0, false));
        const double rate = e.rate();
        for (const interchange::EditClip& c : e.clips) {
            if (c.factor != k) continue;
            // The part's beeps on the output's clock, the first and the last of them.
            const double from = static_cast<double>(c.src_in) / rate;
            const double to = from + static_cast<double>(c.frames) * c.factor / rate;
            std::vector<double> planned;
            for (double b = 1.0; b < to; b += 2.0) {
                if (b >= from + 0.001)
                    planned.push_back(static_cast<double>(c.rec_in) / rate + (b - from) / k);
            }
            ASSERT_GE(planned.size(), 2u);
            for (const double t : {planned.front(), planned.back()}) {
                const auto nearest = std::min_element(
                    heard.begin(), heard.end(),
                    [t](double a, double b) { return std::fabs(a - t) < std::fabs(b - t); });
                ASSERT_NE(nearest, heard.end());
                EXPECT_NEAR(*nearest, t, 0.040) << "the beep planned at " << t << " s";
            }
        }
    }
}

// The MLT file rendered by melt against the program's own build of the same cut, part by part:
// the parts at 1x show the same recording frames (read from each frame's barcode), a sped-up part
// the same frames within half a speed step and one; and every part's sound is within 1 dB of the
// build's at 1x and 3x, on a recording whose noise steps by 6 dB every two seconds (so that a
// part playing another stretch would show). At 10x the build's own sound of noise is 1.1 dB
// quieter than melt's (its tempo filter's cross-fades), which this test does not hold it to.
TEST(EditExport, mlt_plays_each_part_like_the_build_in_melt) {
    const QString melt = QStandardPaths::findExecutable("melt");
    ASSERT_FALSE(melt.isEmpty()) << "melt is installed by scripts/install-deps.sh";
    ScratchDir dir;
    brelvik::testing::MarkedRecording rec;
    rec.rate_num = 25;
    rec.seconds = 30.0;
    const std::string marked = dir.file("marked.mp4");
    brelvik::testing::make_marked(marked, rec);
    const std::string steps = dir.file("steps.mp4");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=30", "-f", "lavfi", "-i",
         "anoisesrc=color=pink:amplitude=0.3:seed=2:sample_rate=48000:duration=30,"
         "volume='pow(10\\,-6*mod(floor(t/2)\\,4)/20)':eval=frame",
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-b:a", "192k", steps});
    const Timeline timeline = {{0, 4, C::H, false},
                               {4, 13, C::L, false},
                               {13, 16, C::H, false},
                               {16, 26, C::M, false},
                               {26, 30, C::H, false}};
    // Builds `video` both ways: the build's file and melt's.
    const auto both = [&](const std::string& video, const std::string& name) {
        render::RenderParams p = params(video);
        p.speeds.speed_m = 10.0;
        p.speeds.speed_l = 3.0;
        p.audio_m_mode = brelvik::scoring::audio_mode_of("Speed");
        p.audio_l_mode = brelvik::scoring::audio_mode_of("Speed");
        p.preset = "ultrafast";
        p.fast = true;
        const interchange::EditPlanResult made = interchange::probe_edit_plan(timeline, p);
        EXPECT_FALSE(made.failure);
        const std::string built = dir.file(name + "_built.mp4");
        EXPECT_TRUE(render::export_smart(video, timeline, built, p, JobReporter{}).ok());
        const std::string doc = dir.file(name + ".mlt");
        EXPECT_FALSE(interchange::write_edit_file(made.plan, doc));
        const std::string played = dir.file(name + "_melt.mkv");
        const auto run = media::run_capture({melt.toStdString(), "-quiet", doc, "-consumer",
                                             "avformat:" + played, "vcodec=libx264", "crf=4",
                                             "preset=ultrafast", "acodec=pcm_s16le"});
        EXPECT_EQ(run.exit_code, 0) << run.output;
        return std::tuple{made.plan, built, played};
    };
    const auto [e, built, played] = both(marked, "marked");
    const brelvik::testing::Seen a = brelvik::testing::read_marked(built);
    const brelvik::testing::Seen b = brelvik::testing::read_marked(played);
    ASSERT_EQ(a.numbers.size(), static_cast<size_t>(e.total_frames));
    ASSERT_GE(b.numbers.size(), a.numbers.size());
    const auto [se, sbuilt, splayed] = both(steps, "steps");
    for (const interchange::EditClip& c : e.clips) {
        SCOPED_TRACE("part from frame " + std::to_string(c.rec_in) + " at " +
                     std::to_string(c.factor) + "x");
        const long long slack = c.factor == 1.0 ? 0 : std::llround(c.factor / 2.0) + 1;
        for (long long f = c.rec_in; f < c.rec_in + c.frames; ++f) {
            const auto k = static_cast<size_t>(f);
            EXPECT_LE(std::llabs(a.numbers[k] - b.numbers[k]), slack) << "output frame " << f;
        }
        const double from = static_cast<double>(c.rec_in) / e.rate();
        const double length = static_cast<double>(c.frames) / e.rate();
        if (c.factor <= 3.0) {
            EXPECT_NEAR(mean_volume(splayed, from, length), mean_volume(sbuilt, from, length), 1.0);
        }
    }
}

// With relative paths the exports name the recording and the music from their own folder: melt
// plays the MLT file from elsewhere, the OpenTimelineIO reference resolves from the file to the
// recording, the EDL's comment names it so; the XML formats keep their absolute addresses, and
// the notes say so.
TEST(EditExport, relative_exports_name_their_media_from_their_own_folder) {
    const QString melt = QStandardPaths::findExecutable("melt");
    ASSERT_FALSE(melt.isEmpty()) << "melt is installed by scripts/install-deps.sh";
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("videos/mätch #1 & 50%"));
    std::filesystem::create_directories(dir.file("edits"));
    const std::string video = dir.file("videos/mätch #1 & 50%/round 2.mp4");
    std::filesystem::rename(make_recording(dir, "25"), video);
    const std::string music = dir.file("videos/bed.wav");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:r=48000:d=20", music});
    const interchange::EditPlan e = plan_for(params(video, music));
    const std::string rel = "../videos/mätch #1 & 50%/round 2.mp4";

    const std::string mlt = dir.file("edits/cut.mlt");
    ASSERT_FALSE(interchange::write_edit_file(e, mlt, true));
    const std::string text = brelvik::testing::read_file(mlt);
    EXPECT_NE(text.find(">../videos/mätch #1 &amp; 50%/round 2.mp4<"), std::string::npos) << text;
    EXPECT_NE(text.find(">../videos/bed.wav<"), std::string::npos);
    EXPECT_EQ(text.find(dir.path().string()), std::string::npos) << "no absolute path left";
    const std::string out = dir.file("melt.mp4");
    const auto run = media::run_capture({"/bin/sh", "-c",
                                         "cd / && \"$0\" -quiet \"$1\" -consumer avformat:\"$2\" "
                                         "vcodec=libx264 preset=ultrafast acodec=aac",
                                         melt.toStdString(), mlt, out});
    ASSERT_EQ(run.exit_code, 0) << run.output;
    const long long frames = std::stoll(brelvik::testing::probe(out, "stream=nb_frames", "v:0"));
    EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(e.total_frames),
                static_cast<double>(e.clips.size()));
    const interchange::EditClip& first = e.clips[0];
    EXPECT_GT(psnr_of(out, first.frames / 2, video, first.src_in + first.frames / 2), 40.0);

    const std::string otio = dir.file("edits/cut.otio");
    ASSERT_FALSE(interchange::write_edit_file(e, otio, true));
    const json doc = json::parse(brelvik::testing::read_file(otio));
    const std::string url = doc["tracks"]["children"][0]["children"][0]["media_references"]
                               ["DEFAULT_MEDIA"]["target_url"];
    const QUrl resolved = QUrl::fromLocalFile(QString::fromStdString(otio))
                              .resolved(QUrl(QString::fromStdString(url)));
    EXPECT_EQ(resolved.toLocalFile().toStdString(), video) << url;

    const std::string edl = dir.file("edits/cut.edl");
    ASSERT_FALSE(interchange::write_edit_file(e, edl, true));
    EXPECT_NE(brelvik::testing::read_file(edl).find("* SOURCE FILE: " + rel + "\n"),
              std::string::npos);

    const std::string fcpxml = dir.file("edits/cut.fcpxml");
    ASSERT_FALSE(interchange::write_edit_file(e, fcpxml, true));
    const std::string fcp = brelvik::testing::read_file(fcpxml);
    EXPECT_NE(fcp.find("src=\"file:///"), std::string::npos) << fcp;
    EXPECT_EQ(fcp.find("../videos"), std::string::npos) << fcp;
    const auto notes = interchange::edit_notes(e, fcpxml, true);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].key, "log_export_absolute_only");
    EXPECT_TRUE(interchange::edit_notes(e, fcpxml, false).empty());
    EXPECT_TRUE(interchange::edit_notes(e, otio, true).empty());
}

// With the microphone kept beside the game sound, the second sound track's clips play the
// file's microphone stream: their media names it by its index, which is the file's mono stream,
// while the first sound track plays the file as it is, like the picture.
TEST(EditExport, otio_names_the_stream_each_sound_track_plays) {
    ScratchDir dir;
    const std::string video = dir.file("mätch #1 & 50%.mkv");
    brelvik::testing::make_tone_tracks_recording(video, "25");
    render::RenderParams p = params(video);
    p.keep_tracks = true;
    const json doc = json::parse(interchange::otio_text(plan_for(p)));
    const json& tracks = doc["tracks"]["children"];
    ASSERT_EQ(tracks.size(), 3u);
    std::vector<std::string> names;
    for (const json& track : tracks) {
        SCOPED_TRACE(track["name"].get<std::string>());
        std::set<std::string> seen;
        for (const json& clip : track["children"]) {
            const json& media = clip["media_references"]["DEFAULT_MEDIA"];
            EXPECT_EQ(media["target_url"],
                      tracks[0]["children"][0]["media_references"]["DEFAULT_MEDIA"]["target_url"]);
            seen.insert(media["name"].get<std::string>());
            if (&track == &tracks[2]) {
                const int stream = media["metadata"]["brelvik"]["stream_index"].get<int>();
                EXPECT_EQ(media["metadata"]["brelvik"]["audio_track"], 2);
                // The stream it names is the file's mono one, the microphone.
                EXPECT_EQ(brelvik::testing::probe(video, "stream=codec_type,channels",
                                                  std::to_string(stream)),
                          "audio\n1");
            }
        }
        ASSERT_EQ(seen.size(), 1u) << "one media per track";
        names.push_back(*seen.begin());
    }
    EXPECT_EQ(names[0], "mätch #1 & 50%.mkv");
    EXPECT_EQ(names[1], names[0]);
    EXPECT_EQ(names[2], "mätch #1 & 50%.mkv (audio stream 2)");
}

TEST(EditExport, otio_follows_the_schema_and_adds_up_to_the_estimate) {
    ScratchDir dir;
    const std::string video = make_recording(dir, "30000/1001");
    const std::string music = dir.file("bed.wav");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:r=48000:d=4", music});
    const interchange::EditPlan e = plan_for(params(video, music));
    const json doc = json::parse(interchange::otio_text(e));
    EXPECT_EQ(doc["OTIO_SCHEMA"], "Timeline.1");
    EXPECT_EQ(doc["tracks"]["OTIO_SCHEMA"], "Stack.1");
    const json& tracks = doc["tracks"]["children"];
    // Video first, then sound, then music; the checks further down reach the first two by index.
    ASSERT_EQ(tracks.size(), 3u);
    const double estimate = scoring::estimate_output_duration(kTimeline, {1.0, 3.0, 6.0});
    for (const json& track : tracks) {
        EXPECT_EQ(track["OTIO_SCHEMA"], "Track.1");
        double total = 0.0;
        for (const json& item : track["children"]) {
            const json& duration = item["source_range"]["duration"];
            EXPECT_EQ(item["source_range"]["OTIO_SCHEMA"], "TimeRange.1");
            EXPECT_EQ(duration["OTIO_SCHEMA"], "RationalTime.1");
            EXPECT_DOUBLE_EQ(duration["rate"].get<double>(), 30000.0 / 1001.0);
            // Gaps count towards the length too, so the sum is taken before they are skipped; they
            // have no media reference to check.
            total += duration["value"].get<double>();
            if (item["OTIO_SCHEMA"] == "Gap.1") continue;
            EXPECT_EQ(item["OTIO_SCHEMA"], "Clip.2");
            EXPECT_EQ(item["media_references"]["DEFAULT_MEDIA"]["OTIO_SCHEMA"],
                      "ExternalReference.1");
        }
        if (track["name"] != "Music") {
            // Compared exactly, since the values are whole frames, which a double holds without
            // loss.
            EXPECT_EQ(total, static_cast<double>(e.total_frames)) << track["name"];
            EXPECT_NEAR(total / e.rate(), estimate, e.clips.size() / e.rate());
        }
    }
    // Each clip plays its source part at its speed; the muted part's sound is switched off.
    const json& video_clips = tracks[0]["children"];
    for (size_t i = 0; i < e.clips.size(); ++i) {
        const json& clip = video_clips[i];
        // A clip without an effect plays at 1x.
        const double scalar =
            clip["effects"].empty() ? 1.0 : clip["effects"][0]["time_scalar"].get<double>();
        if (!clip["effects"].empty()) {
            EXPECT_EQ(clip["effects"][0]["OTIO_SCHEMA"], "LinearTimeWarp.1");
        }
        EXPECT_EQ(scalar, e.clips[i].factor);
        // The duration is counted in frames of the output, so times the speed it gives the source
        // frames: 15 at 6x are 90. One output frame of rounding is worth as many source frames as
        // the speed, hence the tolerance.
        EXPECT_NEAR(clip["source_range"]["duration"]["value"].get<double>() * scalar,
                    static_cast<double>(e.clips[i].src_frames), scalar);
        // The sound track has its clips in the same order as the video track. A muted one keeps
        // its place and is only disabled, so the indexes still match.
        EXPECT_EQ(tracks[1]["children"][i]["enabled"].get<bool>(), !e.clips[i].muted);
    }
}

namespace {

struct EdlEvent {
    int number = 0;
    std::string track;
    long long src_in = 0, src_out = 0, rec_in = 0, rec_out = 0;
    double speed = 0.0;                  // from its M2 line; 0 without one
    std::string clip_name, source_file;  // from its comment lines
};

// Time code back to frames (drop-frame at 29.97 when the separator is ";").
long long frames_of(const std::string& tc, long long fps) {
    // Reads fixed positions of "HH:MM:SS:FF"; the separator before the frames is the character at
    // index 8.
    const long long h = std::stoll(tc.substr(0, 2)), m = std::stoll(tc.substr(3, 2)),
                    s = std::stoll(tc.substr(6, 2)), f = std::stoll(tc.substr(9, 2));
    long long n = ((h * 60 + m) * 60 + s) * fps + f;
    if (tc[8] == ';') {
        const long long minutes = h * 60 + m;
        // The way back from the timecode table above: fps / 15 numbers, 2 at 30 and 4 at 60, come
        // off for each minute that isn't a tenth one. 00:01:00;02 is 1802 - 2 = 1800, and
        // 00:10:00;00 is 18000 - 2 * 9 = 17982.
        n -= (fps / 15) * (minutes - minutes / 10);
    }
    return n;
}

// Goes line by line; an event line opens a new event, and speed and comment lines belong to the
// last one opened, so they have to follow it. fcm stays as it was if the text has no FCM line.
std::vector<EdlEvent> read_edl(const std::string& text, long long fps, std::string& fcm) {
    std::vector<EdlEvent> events;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "FCM:") fcm = line.substr(5);
        // Pairs each label with the member it fills, so one statement serves both; the rest of the
        // line after the label is kept whole, spaces included.
        for (const auto& [label, field] : {std::pair{"* FROM CLIP NAME: ", &EdlEvent::clip_name},
                                           std::pair{"* SOURCE FILE: ", &EdlEvent::source_file}}) {
            if (line.rfind(label, 0) == 0 && !events.empty())
                events.back().*field = line.substr(std::string(label).size());
        }
        // The speed, in frames per second, is the second word after M2. Before the first event
        // there is nothing to attach it to, and back() on an empty vector is undefined.
        if (first == "M2" && !events.empty()) {
            std::string reel;
            words >> reel >> events.back().speed;
        } else if (first.size() == 3 && std::isdigit(static_cast<unsigned char>(first[0]))) {
            // An event line opens with a three-character number such as "001". Its four time codes
            // are source in and out, then record in and out.
            EdlEvent ev;
            std::string reel, edit, a, b, c, d;
            ev.number = std::stoi(first);
            words >> reel >> ev.track >> edit >> a >> b >> c >> d;
            ev.src_in = frames_of(a, fps);
            ev.src_out = frames_of(b, fps);
            ev.rec_in = frames_of(c, fps);
            ev.rec_out = frames_of(d, fps);
            events.push_back(ev);
        }
    }
    return events;
}

}  // namespace

TEST(EditExport, edl_reads_back_in_order_with_contiguous_record_times_and_speeds) {
    ScratchDir dir;
    for (const std::string& rate : {std::string("30000/1001"), std::string("25")}) {
        SCOPED_TRACE(rate);
        const interchange::EditPlan e = plan_for(params(make_recording(dir, rate)));
        std::string fcm;
        // Time codes count with the whole number of frames per second, so 29.97 is rounded to 30
        // for reading them.
        const std::vector<EdlEvent> events =
            read_edl(interchange::edl_text(e), std::llround(e.rate()), fcm);
        EXPECT_EQ(fcm, rate == "25" ? "NON-DROP FRAME" : "DROP FRAME");
        size_t clip = 0;
        long long rec = 0;
        int number = 0;
        for (const EdlEvent& ev : events) {
            EXPECT_EQ(ev.number, ++number);
            // A sound event is numbered with the rest but uses no clip of the plan. rec has
            // already moved to the end of the video event before it, so the two must end together.
            if (ev.track == "A") {
                EXPECT_EQ(ev.rec_out, rec);  // beside the video event before it
                continue;
            }
            ASSERT_LT(clip, e.clips.size());
            const interchange::EditClip& c = e.clips[clip++];
            EXPECT_EQ(ev.rec_in, rec);
            // The out point is the first frame after the event, so the difference is the length
            // without adding one.
            EXPECT_EQ(ev.rec_out - ev.rec_in, c.frames);
            EXPECT_EQ(ev.src_in, c.src_in);
            // An event without a speed line plays at the plan's own rate. The tolerance leaves
            // room for one decimal: 29.97 * 3 = 89.91 may stand as 89.9.
            EXPECT_NEAR(ev.speed == 0.0 ? e.rate() : ev.speed, e.rate() * c.factor, 0.051);
            rec = ev.rec_out;
        }
        // Every clip must have had its video event. With five clips and two of them muted, that
        // makes 5 video and 3 sound events, 8 in all.
        EXPECT_EQ(clip, e.clips.size());
        EXPECT_EQ(rec, e.total_frames);
        // The muted Low parts have no sound event.
        EXPECT_EQ(events.size(), 2 * e.clips.size() - 2);
    }
}

// A recording whose name is not ASCII: the event lines stay ASCII, and every event's comment
// lines carry the real clip name and file for relinking.
TEST(EditExport, edl_events_name_the_real_clip_and_file_in_their_comment_lines) {
    ScratchDir dir;
    const std::string recording = dir.file("mätch #1 & 50%.mp4");
    // make_recording() names the file after its rate, so the special name is given afterwards; the
    // plan is made from the new path.
    std::filesystem::rename(make_recording(dir, "25"), recording);
    const interchange::EditPlan e = plan_for(params(recording));
    const std::string text = interchange::edl_text(e);
    std::string fcm;
    const std::vector<EdlEvent> events = read_edl(text, 25, fcm);
    // With no events the loop below would pass without checking anything.
    ASSERT_FALSE(events.empty());
    for (const EdlEvent& ev : events) {
        EXPECT_EQ(ev.clip_name, "mätch #1 & 50%.mp4") << ev.number;
        EXPECT_EQ(ev.source_file, recording) << ev.number;
    }
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("* ", 0) == 0) continue;
        // The cast matters where char is signed: a byte of a UTF-8 letter would be negative there
        // and pass as less than 0x80.
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x80;
        })) << line;
    }
}

namespace {

// Frames of an FCPXML time ("N/Ds" or "0s") at the plan's rate.
long long fcp_frames(const QString& t, const interchange::EditPlan& e) {
    // "0s" has no slash, so there would be no second part to read. For the others the final "s" is
    // cut off, and multiplying before the division keeps it exact: "15015/30000s" at 30000/1001 is
    // 15 frames.
    if (t == "0s") return 0;
    const QStringList parts = t.chopped(1).split('/');
    return parts[0].toLongLong() * e.rate_num / (parts[1].toLongLong() * e.rate_den);
}

}  // namespace

TEST(EditExport, xml_exports_are_well_formed_and_their_clips_add_up) {
    ScratchDir dir;
    const interchange::EditPlan e = plan_for(params(make_recording(dir, "30000/1001")));

    QXmlStreamReader fcp(QString::fromStdString(interchange::fcpxml_text(e)));
    long long spine = 0, clips = 0;
    bool in_spine = false;
    while (!fcp.atEnd()) {
        fcp.readNext();
        if (fcp.isStartElement() && fcp.name() == u"spine") in_spine = true;
        if (fcp.isStartElement() && fcp.name() == u"fcpxml") {
            EXPECT_EQ(fcp.attributes().value("version"), u"1.9");
        }
        // Only clips in the spine without a lane follow each other in time; one with a lane is
        // attached to another clip and would be counted twice. Each offset must equal the sum of
        // the durations so far.
        if (in_spine && fcp.isStartElement() && fcp.name() == u"asset-clip" &&
            !fcp.attributes().hasAttribute("lane")) {
            EXPECT_EQ(fcp_frames(fcp.attributes().value("offset").toString(), e), spine);
            spine += fcp_frames(fcp.attributes().value("duration").toString(), e);
            ++clips;
        }
    }
    // atEnd() is also true after a parse error, so the loop may have stopped early; only this
    // tells a complete document from a broken one.
    EXPECT_FALSE(fcp.hasError()) << fcp.errorString().toStdString();
    EXPECT_EQ(spine, e.total_frames);
    EXPECT_EQ(clips, static_cast<long long>(e.clips.size()));

    // The video track's clip items: start and end on the record side.
    QXmlStreamReader xml(QString::fromStdString(interchange::xmeml_text(e)));
    long long video = 0, start = -1;
    // The names of the open elements from the root down. The full path tells the start and end of
    // a video clip item from elements of the same name elsewhere, such as under audio.
    QStringList path;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement()) path.removeLast();
        if (!xml.isStartElement()) continue;
        path << xml.name().toString();
        const QString where = path.join('/');
        if (where == "xmeml/sequence/media/video/track/clipitem/start") {
            start = xml.readElementText().toLongLong();
            // readElementText() reads past the closing tag, so the loop never sees that end
            // element and the name has to be taken off here. Otherwise every later path would be
            // wrong.
            path.removeLast();
        } else if (where == "xmeml/sequence/media/video/track/clipitem/end") {
            // Relies on start standing before end within a clip item. Each item must begin where
            // the sum so far ends, and its length is then added.
            EXPECT_EQ(start, video);
            video += xml.readElementText().toLongLong() - start;
            path.removeLast();
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(video, e.total_frames);
}
