// Vertical clips of the best moments: which moments, in what order, widened to whole sentences;
// each layout's picture against the recording's coloured regions, the clips' size and length, and
// their sound on time; and the command line's files, named by their moments, the best first.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QImage>
#include <cmath>
#include <filesystem>

#include "media/process.h"
#include "media/tools.h"
#include "render/export.h"
#include "render/shorts.h"
#include "scoring/shorts.h"
#include "support/cli_runner.h"
#include "support/defaults.h"
#include "support/frame_colours.h"
#include "support/marked_media.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::frame_of;
using brelvik::testing::near;
using brelvik::testing::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Windows of 2.5 s with the given scores; `speech` as [from, to) stretches that play as speech.
std::vector<ScoreWindow> windows_of(const std::vector<double>& scores,
                                    const std::vector<std::pair<double, double>>& speech = {}) {
    std::vector<ScoreWindow> w;
    for (size_t k = 0; k < scores.size(); ++k) {
        ScoreWindow win{2.5 * static_cast<double>(k), 2.5 * static_cast<double>(k + 1), scores[k]};
        for (const auto& [a, b] : speech) {
            const double from = std::max(a, win.start), to = std::min(b, win.end);
            if (to > from) {
                win.speech = true;
                win.speech_from = from;
                win.speech_to = to;
            }
        }
        w.push_back(win);
    }
    return w;
}

}  // namespace

TEST(Shorts, the_best_moments_first_within_their_lengths_and_whole_sentences) {
    // 60 windows (150 s): a strong moment at 100-110 s, a weaker one at 25-35 s.
    std::vector<double> scores(60, 0.1);
    for (int k = 40; k < 44; ++k) scores[static_cast<size_t>(k)] = 0.9;
    for (int k = 10; k < 14; ++k) scores[static_cast<size_t>(k)] = 0.6;
    const auto clips = scoring::pick_shorts(windows_of(scores), 150.0, {3, 15.0, 60.0});
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_LE(clips[0].start, 100.0);
    EXPECT_GE(clips[0].end, 110.0);
    EXPECT_LE(clips[1].start, 25.0);
    EXPECT_GE(clips[1].end, 35.0);
    for (size_t i = 0; i < clips.size(); ++i) {
        EXPECT_GE(clips[i].end - clips[i].start, 15.0 - 1e-9) << i;
        EXPECT_LE(clips[i].end - clips[i].start, 60.0 + 1e-9) << i;
        if (i > 0) {
            EXPECT_GE(clips[i - 1].score, clips[i].score);
        }
        for (size_t j = 0; j < i; ++j)
            EXPECT_TRUE(clips[i].end <= clips[j].start || clips[i].start >= clips[j].end);
    }
    // A sentence from 93 to 101 s runs across the strong moment's start: it is taken in whole.
    const auto spoken =
        scoring::pick_shorts(windows_of(scores, {{93.0, 101.0}}), 150.0, {1, 15.0, 60.0});
    ASSERT_EQ(spoken.size(), 1u);
    EXPECT_LE(spoken[0].start, 92.5);
    EXPECT_GE(spoken[0].end, 110.0);
    // With no room for it within the longest length, the sentence is left out whole instead.
    const auto tight =
        scoring::pick_shorts(windows_of(scores, {{80.0, 101.0}}), 150.0, {1, 5.0, 15.0});
    ASSERT_EQ(tight.size(), 1u);
    EXPECT_GE(tight[0].start, 101.0);
    EXPECT_GE(tight[0].end, 110.0);
    // A recording shorter than the shortest clip: one clip of all of it.
    const auto whole = scoring::pick_shorts(windows_of({0.2, 0.5, 0.3}), 7.5, {3, 15.0, 60.0});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].start, 0.0);
    EXPECT_EQ(whole[0].end, 7.5);
}

namespace {

// 90 s of 320x180 at 30 fps: the left half red, the right half blue, a green corner top left (a
// face camera); a 1 kHz beep of 50 ms at every whole second from 60 s on.
std::string coloured_recording(const ScratchDir& dir) {
    const std::string path = dir.file("colours.mp4");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i",
         "color=c=red:s=320x180:r=30:d=90,drawbox=x=160:y=0:w=160:h=180:color=blue:t=fill,"
         "drawbox=x=0:y=0:w=80:h=45:color=lime:t=fill",
         "-f", "lavfi", "-i",
         "aevalsrc='0.6*sin(2*PI*1000*t)*lt(mod(t,1),0.05)*gte(t,60)':s=48000:d=90", "-c:v",
         "libx264", "-preset", "veryfast", "-bf", "2", "-g", "60", "-c:a", "aac", path});
    return path;
}

}  // namespace

TEST(Shorts, each_layout_shows_its_part_of_the_picture_with_its_sound_on_time) {
    ScratchDir dir;
    const std::string video = coloured_recording(dir);
    const scoring::ShortClip clip{61.3, 76.3, 1.0};
    render::RenderParams p = brelvik::testing::default_render_params();
    p.preset = "ultrafast";
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    for (const render::ShortLayout layout :
         {render::ShortLayout::Crop, render::ShortLayout::Blur, render::ShortLayout::Stack}) {
        SCOPED_TRACE(render::layout_name(layout));
        render::ShortPicture pic;
        pic.layout = layout;
        pic.width = 180;
        pic.height = 320;
        pic.region = {0.0, 0.0, 0.25, 0.25};
        const std::string out = dir.file(std::string(render::layout_name(layout)) + ".mp4");
        ASSERT_TRUE(
            render::write_short(render::probe_short_source(video), clip, pic, p, out, {}).ok());
        const media::PictureSize size = media::probe_picture_size(out);
        EXPECT_EQ(size.width, 180);
        EXPECT_EQ(size.height, 320);
        EXPECT_NEAR(media::ffprobe_duration(out).value_or(0.0), 15.0, 0.05);
        const QImage f = frame_of(out, 7.0, dir.file("frame.png"));
        ASSERT_FALSE(f.isNull());
        // A picture of each layout, to look at.
        QDir().mkpath(QDir::currentPath() + "/pictures");
        f.save(QDir::currentPath() +
               QString("/pictures/short_%1.png").arg(render::layout_name(layout)));
        if (layout == render::ShortLayout::Crop) {
            // The middle 101 of 320 columns: red to the left of the centre, blue to its right.
            EXPECT_TRUE(near(f, 30, 160, red));
            EXPECT_TRUE(near(f, 150, 160, blue));
        } else if (layout == render::ShortLayout::Blur) {
            // The whole picture across the middle band: the corner, red and blue at its sides.
            EXPECT_TRUE(near(f, 5, 160, red));
            EXPECT_TRUE(near(f, 175, 160, blue));
            EXPECT_TRUE(near(f, 10, 115, green));
        } else {
            // The green corner fills the top; under it the middle of the picture.
            EXPECT_TRUE(near(f, 90, 40, green));
            EXPECT_TRUE(near(f, 30, 250, red));
            EXPECT_TRUE(near(f, 150, 250, blue));
        }
        // The beeps at 62, 63, … s of the recording, at 0.7, 1.7, … s of the clip.
        const std::vector<double> beeps =
            brelvik::testing::beep_onsets(brelvik::testing::decode_sound(out, 0, true));
        ASSERT_GE(beeps.size(), 14u);
        for (size_t k = 0; k < 14; ++k)
            EXPECT_NEAR(beeps[k], 0.7 + static_cast<double>(k), 0.010) << "beep " << k;
    }
}

// The command line writes the clips beside the output, named by their place and their moment;
// the louder moment first.
TEST(Shorts, the_command_line_names_them_by_their_moments) {
    ScratchDir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directories(tmp);
    const std::string video = dir.file("match night.mp4");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=150", "-f", "lavfi", "-i",
         "anoisesrc=a=0.5:d=150:sample_rate=48000,volume='if(between(t,100,112),1,"
         "if(between(t,30,40),0.4,0.01))':eval=frame",
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", video});
    const auto r = brelvik::testing::cli({video, "--analyze-only", "--no-cache", "--shorts", "2",
                                          "--shorts-size", "180x320", "--shorts-length", "15-30"},
                                         tmp);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::string> made;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().find("_short_") != std::string::npos)
            made.push_back(e.path().filename().string());
    std::sort(made.begin(), made.end());
    ASSERT_EQ(made.size(), 2u) << r.err;
    EXPECT_EQ(made[0].rfind("match night_short_01_0-01-", 0), 0u) << made[0];
    EXPECT_EQ(made[1].rfind("match night_short_02_0-00-", 0), 0u) << made[1];
    for (const std::string& name : made) {
        const double length = media::ffprobe_duration(dir.file(name)).value_or(0.0);
        EXPECT_GE(length, 15.0 - 0.05) << name;
        EXPECT_LE(length, 30.0 + 0.05) << name;
        EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
    }
}

// Clips of recordings made the ways users' are: 59.94 fps, a variable rate at 60 with a late mono
// microphone, 25 fps with the sound starting before the picture, and no sound at all. Each clip
// is as long as asked, holds every flash of its stretch and only those, and every beep sounds
// with its flash.
TEST(Shorts, clips_of_recordings_as_users_make_them_keep_their_sound_with_their_picture) {
    struct Case {
        const char* name;
        brelvik::testing::MarkedRecording rec;
    };
    std::vector<Case> cases(4);
    cases[0].name = "59.94 fps";
    cases[0].rec.rate_num = 60000;
    cases[0].rec.rate_den = 1001;
    cases[0].rec.keyint = 120;
    cases[0].rec.bframes = 2;
    cases[1].name = "variable rate at 60, late mono microphone";
    cases[1].rec.rate_num = 60;
    cases[1].rec.vfr = true;
    cases[1].rec.tracks = {{1, 0.4}};
    cases[2].name = "25 fps, sound before the picture";
    cases[2].rec.rate_num = 25;
    cases[2].rec.picture_start = 0.3;
    cases[2].rec.tracks = {{2, -0.3}};
    cases[3].name = "no sound";
    cases[3].rec.tracks = {};
    ScratchDir dir;
    render::RenderParams p = brelvik::testing::default_render_params();
    p.preset = "ultrafast";
    render::ShortPicture pic;
    pic.width = 90;
    pic.height = 160;
    const scoring::ShortClip clip{3.3, 18.3, 1.0};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.rec.seconds = 25.0;
        // Streams that start apart in Matroska, as screen recorders write them (an MP4's empty
        // edit reads as a first frame held until the picture starts).
        bool apart = c.rec.picture_start != 0.0;
        for (const auto& t : c.rec.tracks) apart = apart || t.start != 0.0;
        const std::string source = dir.file(std::string(c.name) + (apart ? ".mkv" : ".mp4"));
        brelvik::testing::make_marked(source, c.rec);
        const std::string out = dir.file(std::string(c.name) + " short.mp4");
        ASSERT_TRUE(
            render::write_short(render::probe_short_source(source), clip, pic, p, out, {}).ok());
        EXPECT_NEAR(media::ffprobe_duration(out).value_or(0.0), 15.0, 0.05);
        const brelvik::testing::Seen seen = brelvik::testing::read_marked(out);
        // The flashes of the source's stretch, by their times (one every `period` frames), each
        // within a frame of its place: the clip starts on a frame.
        const double rate = static_cast<double>(c.rec.rate_num) / c.rec.rate_den;
        const int period = brelvik::testing::flash_period(c.rec);
        std::vector<double> expected;
        for (long long n = brelvik::testing::kFirstFlash;; n += period) {
            // On the picture's clock, as the analysis and the build count time.
            const double t = static_cast<double>(n) / rate;
            if (t >= clip.end) break;
            if (t >= clip.start) expected.push_back(t - clip.start);
        }
        std::vector<double> flashes;
        for (size_t k = 0; k < seen.flashes.size(); ++k) {
            if (seen.flashes[k] && (k == 0 || !seen.flashes[k - 1]))
                flashes.push_back(seen.times[k]);
        }
        ASSERT_EQ(flashes.size(), expected.size());
        for (size_t k = 0; k < flashes.size(); ++k)
            EXPECT_NEAR(flashes[k] - seen.picture_start, expected[k], 1.0 / rate + 1e-3)
                << "flash " << k;
        if (c.rec.tracks.empty()) {
            EXPECT_TRUE(seen.tracks.empty());
            continue;
        }
        ASSERT_EQ(seen.tracks.size(), 1u);
        // The sound placed by its timestamps, on the file's clock as the flashes are: with its
        // picture as in the build of the same stretch, and within 10 ms (25 ms for the Matroska
        // files whose streams start apart: as ffmpeg muxes them they hold their sound up to an
        // AAC frame early themselves, which the build and the clip keep).
        const std::vector<double> beeps = brelvik::testing::beep_onsets(seen.tracks[0].timed);
        const std::string built = dir.file(std::string(c.name) + " build.mp4");
        render::RenderParams q = p;
        q.speeds.behavior_l = scoring::Behavior::Cut;
        const Timeline cut = {Segment{0.0, clip.start, SegmentClass::L},
                              Segment{clip.start, clip.end, SegmentClass::H},
                              Segment{clip.end, c.rec.seconds, SegmentClass::L}};
        ASSERT_TRUE(render::export_smart(source, cut, built, q, {}).ok());
        const brelvik::testing::Seen build = brelvik::testing::read_marked(built);
        ASSERT_EQ(build.tracks.size(), 1u);
        const std::vector<double> build_beeps =
            brelvik::testing::beep_onsets(build.tracks[0].timed);
        std::vector<double> build_flashes;
        for (size_t k = 0; k < build.flashes.size(); ++k) {
            if (build.flashes[k] && (k == 0 || !build.flashes[k - 1]))
                build_flashes.push_back(build.times[k]);
        }
        ASSERT_EQ(beeps.size(), flashes.size());
        ASSERT_EQ(build_beeps.size(), beeps.size());
        ASSERT_EQ(build_flashes.size(), flashes.size());
        for (size_t k = 0; k < beeps.size(); ++k) {
            EXPECT_NEAR(beeps[k], flashes[k], apart ? 0.025 : 0.010) << "beep " << k;
            EXPECT_NEAR(beeps[k] - flashes[k], build_beeps[k] - build_flashes[k], 0.002)
                << "beep " << k << " against the build's";
        }
    }
}
