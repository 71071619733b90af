// Fast mode copies the groups of pictures that play unchanged: recordings made the way screen
// recorders make them (fixed key-frame spacing, with and without B-frames, H.264, MP4
// and Matroska) are built with 1x parts that start and end between key frames. The copied
// frames must be the recording's own, bit for bit; every frame must sit where the plan puts it;
// the file must decode without a complaint in ffmpeg, in melt and in GStreamer; the sound must last
// as long as the picture. Recordings that cannot be copied are encoded whole and say why.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "common/text.h"
#include "media/process.h"
#include "media/tools.h"
#include "render/export.h"
#include "support/defaults.h"
#include "support/marked_media.h"
#include "support/media_gen.h"
#include "support/scratch.h"
#include "support/words.h"

using namespace brelvik;
using brelvik::testing::MarkedRecording;
namespace bt = brelvik::testing;

namespace {

// Speech plays at 1x, H at 3x, M at 2x, L at 6x.
double factor(const Segment& s) {
    if (s.speech) return 1.0;
    return s.cls == SegmentClass::H ? 3.0 : s.cls == SegmentClass::M ? 2.0 : 6.0;
}

render::RenderParams copying_params() {
    render::RenderParams p = bt::default_render_params();
    p.fast = true;
    p.preset = "ultrafast";
    p.speeds.speed_h = 3.0;
    p.speeds.speed_m = 2.0;
    p.speeds.speed_l = 6.0;
    p.audio_m_mode = brelvik::scoring::audio_mode_of("Speed");
    p.audio_l_mode = brelvik::scoring::audio_mode_of("Speed");
    return p;
}

// What a build said in its log: a message's key where the build speaks by key.
struct Said {
    std::vector<std::string> lines;
    JobReporter reporter() {
        JobReporter r;
        r.log = [this](const std::string& line) { lines.push_back(line); };
        return r;
    }
    bool has(const std::string& key) const {
        return std::find(lines.begin(), lines.end(), key) != lines.end();
    }
};

// Each frame's MD5 as ffmpeg decodes it, in presentation order.
std::vector<std::string> frame_hashes(const std::string& path) {
    const media::CaptureResult r =
        media::run_capture({media::FFMPEG, "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                            "passthrough", "-f", "framemd5", "-"});
    std::vector<std::string> hashes;
    std::string_view out = r.output;
    while (!out.empty()) {
        const size_t end = std::min(out.find('\n'), out.size());
        const std::string line = text::trim(out.substr(0, end));
        out.remove_prefix(std::min(end + 1, out.size()));
        if (line.empty() || line[0] == '#') continue;
        hashes.push_back(text::trim(line.substr(line.rfind(',') + 1)));
    }
    return hashes;
}

struct Source {
    const char* name;
    MarkedRecording recording;
    const char* file;
    Timeline timeline;
};

// 1x parts that start and end between key frames, one that is a whole group (8-10 s at a key
// frame every 2 s), 1x parts that follow each other, a cut part and sped-up ones.
Timeline twelve_seconds() {
    Timeline t = {{0.00, 1.37, SegmentClass::L, false}, {1.37, 6.53, SegmentClass::H, true},
                  {6.53, 7.71, SegmentClass::M, false}, {7.71, 8.00, SegmentClass::H, true},
                  {8.00, 10.00, SegmentClass::H, true}, {10.00, 12.0, SegmentClass::H, false}};
    t[2].mark = MarkKind::Cut;
    return t;
}
const Timeline kTwelveSeconds = twelve_seconds();

class CopiedPictures : public ::testing::TestWithParam<Source>, public bt::ScratchWithTemp {};

TEST_P(CopiedPictures, are_the_recordings_own_and_the_whole_file_decodes_everywhere) {
    const Source& src = GetParam();
    const MarkedRecording& rec = src.recording;
    const std::string source = dir.file(src.file);
    bt::make_marked(source, rec);
    const double rate = static_cast<double>(rec.rate_num) / static_cast<double>(rec.rate_den);
    const long long total = std::llround(rec.seconds * rate);

    // The plan in frames: each part's first source frame, its frames, and which of them are
    // copied (whole groups of `keyint` frames inside a 1x part).
    std::vector<long long> wanted;  // per output frame, its source frame (-1 for a sped part)
    std::vector<bool> copied;
    for (const Segment& s : src.timeline) {
        if (s.mark == MarkKind::Cut) continue;
        const long long first = std::llround(s.start * rate);
        const long long n = std::min(total, std::llround(s.end * rate)) - first;
        const double k = factor(s);
        const long long frames = k == 1.0 ? n : std::llround(static_cast<double>(n) / k);
        for (long long j = 0; j < frames; ++j) {
            const long long f = first + j;
            const long long group = f / rec.keyint * rec.keyint;
            wanted.push_back(k == 1.0 ? f : -1);
            copied.push_back(k == 1.0 && group >= first && group + rec.keyint <= first + n);
        }
    }
    ASSERT_GT(std::count(copied.begin(), copied.end(), true), 0);

    Said said;
    const std::string out = dir.file("copied.mp4");
    const render::BuildResult r =
        render::export_smart(source, src.timeline, out, copying_params(), said.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    EXPECT_TRUE(said.has("log_copy_on"));

    // Every frame where the plan puts it; the 1x parts show every source frame in turn.
    const bt::Seen seen = bt::read_marked(out);
    ASSERT_EQ(seen.numbers.size(), wanted.size());
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i] >= 0) {
            EXPECT_EQ(seen.numbers[i], wanted[i]) << "output frame " << i;
        }
    }
    // The copied frames are the recording's own, bit for bit.
    const std::vector<std::string> in = frame_hashes(source), made = frame_hashes(out);
    ASSERT_EQ(made.size(), wanted.size());
    long long same = 0;
    for (size_t i = 0; i < wanted.size(); ++i) {
        if (!copied[i]) continue;
        EXPECT_EQ(made[i], in[static_cast<size_t>(wanted[i])]) << "output frame " << i;
        ++same;
    }
    std::printf("[measured] %s: %lld of %zu frames copied unchanged\n", src.name, same,
                wanted.size());

    // The parameter sets travel in the stream, and two decoders read it without a complaint.
    const media::CaptureResult tag =
        media::run_capture({media::FFPROBE, "-v", "error", "-select_streams", "v:0",
                            "-show_entries", "stream=codec_tag_string", "-of", "csv=p=0", out});
    EXPECT_EQ(text::trim(tag.output), "avc3");
    const media::CaptureResult strict =
        media::run_capture({media::FFMPEG, "-v", "error", "-xerror", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(strict.exit_code, 0);
    EXPECT_EQ(strict.output, "");
    const QString melt = QStandardPaths::findExecutable("melt");
    ASSERT_FALSE(melt.isEmpty()) << "melt is installed by scripts/install-deps.sh";
    const media::CaptureResult other =
        media::run_capture({melt.toStdString(), "-quiet", out, "-consumer", "null", "real_time=-1",
                            "terminate_on_pause=1"});
    EXPECT_EQ(other.exit_code, 0) << other.output;
    EXPECT_EQ(other.output.find("rror"), std::string::npos) << other.output;
    const QString gst = QStandardPaths::findExecutable("gst-launch-1.0");
    ASSERT_FALSE(gst.isEmpty()) << "GStreamer is installed by scripts/install-deps.sh";
    const media::CaptureResult third = media::run_capture(
        {gst.toStdString(), "-q", "playbin",
         "uri=" + QUrl::fromLocalFile(QString::fromStdString(out)).toString().toStdString(),
         "video-sink=fakesink sync=false", "audio-sink=fakesink sync=false"});
    EXPECT_EQ(third.exit_code, 0) << third.output;
    EXPECT_EQ(third.output.find("ERROR"), std::string::npos) << third.output;

    // The sound lasts as long as the picture.
    ASSERT_EQ(seen.tracks.size(), 1u);
    EXPECT_NEAR(static_cast<double>(seen.tracks[0].samples.size()) / 48000.0,
                static_cast<double>(seen.numbers.size()) / rate, 1.0 / rate);
}

void PrintTo(const Source& s, std::ostream* os) {
    *os << s.name;
}

MarkedRecording made(void (*change)(MarkedRecording&)) {
    MarkedRecording r;
    r.seconds = 12.0;
    change(r);
    return r;
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, CopiedPictures,
    ::testing::Values(Source{"h264_key_every_2s", made([](MarkedRecording& r) { r.keyint = 60; }),
                             "rec.mp4", kTwelveSeconds},
                      Source{"h264_key_every_2s_b_frames", made([](MarkedRecording& r) {
                                 r.keyint = 60;
                                 r.bframes = 3;
                             }),
                             "rec.mp4", kTwelveSeconds},
                      Source{"h264_key_every_250_frames_25fps",
                             made([](MarkedRecording& r) {
                                 r.rate_num = 25;
                                 r.seconds = 24.0;
                                 r.keyint = 250;
                                 r.bframes = 3;
                             }),
                             "rec.mp4",
                             {{0.0, 9.3, SegmentClass::L, false},
                              {9.3, 20.5, SegmentClass::H, true},
                              {20.5, 24.0, SegmentClass::M, false}}},
                      Source{"mkv_29_97_key_every_2s", made([](MarkedRecording& r) {
                                 r.rate_num = 30000;
                                 r.rate_den = 1001;
                                 r.keyint = 60;
                             }),
                             "rec.mkv", kTwelveSeconds}),
    [](const ::testing::TestParamInfo<Source>& info) { return std::string(info.param.name); });

class NotCopied : public bt::ScratchWithTemp, public ::testing::Test {};

TEST_F(NotCopied, a_recording_or_output_that_cannot_be_copied_is_encoded_whole_and_says_why) {
    struct Case {
        const char* what;
        MarkedRecording recording;
        const char* output;
        bool copy;
        const char* key;  // the log line said; "" for none about copying
    };
    const Case cases[] = {
        {"Matroska output", made([](MarkedRecording& r) { r.keyint = 60; }), "out.mkv", true,
         "log_copy_off_output"},
        {"key frames 12 s apart", made([](MarkedRecording& r) { r.keyint = 360; }), "out.mp4", true,
         "log_copy_off_keyframes"},
        {"turned off", made([](MarkedRecording& r) { r.keyint = 60; }), "out.mp4", false, ""},
        {"HEVC", made([](MarkedRecording& r) {
             r.codec = "hevc";
             r.keyint = 60;
             r.bframes = -1;
         }),
         "out.mp4", true, "log_copy_off_hevc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir.file("rec.mp4");
        bt::make_marked(source, c.recording);
        render::RenderParams p = copying_params();
        p.copy = c.copy;
        Said said;
        const std::string out = dir.file(c.output);
        const render::BuildResult r =
            render::export_smart(source, kTwelveSeconds, out, p, said.reporter());
        ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
        for (const char* key : {"log_copy_on", "log_copy_none", "log_copy_off_output",
                                "log_copy_off_keyframes", "log_copy_off_hevc"})
            EXPECT_EQ(said.has(key), std::string(key) == c.key) << key;
        // Encoded whole: the 1x parts still show every source frame in turn.
        const bt::Seen seen = bt::read_marked(out);
        ASSERT_GT(seen.numbers.size(), 200u);
        const long long first = std::llround(1.37 * 30.0);
        for (long long j = 0; j < 100; ++j)
            EXPECT_EQ(seen.numbers[static_cast<size_t>(7 + j)], first + j) << j;
    }
}

TEST_F(NotCopied, every_kind_of_build_has_the_frames_of_the_plain_encode) {
    // The builds the other engines are tested on, copied and not: both must succeed, the copied
    // one by copying (never by falling back), and every output frame must show the same source
    // frame in both.
    const std::string music = dir.file("music.m4a");
    bt::ffmpeg_make(
        {"-f", "lavfi", "-i", "sine=f=300:d=30:sample_rate=44100", "-c:a", "aac", music});
    const auto keyed = [](void (*change)(MarkedRecording&)) {
        MarkedRecording r;
        r.seconds = 12.0;
        r.keyint = 30;
        r.bframes = 3;
        change(r);
        return r;
    };
    const MarkedRecording silent = keyed([](MarkedRecording& r) { r.tracks.clear(); });
    const MarkedRecording plain = keyed([](MarkedRecording&) {});
    Timeline marked = kTwelveSeconds;
    marked[0].mark = MarkKind::Keep;
    marked[5].mark = MarkKind::Keep;
    const Timeline one_stretch = {{0.0, 0.4, SegmentClass::L, false},
                                  {0.4, 11.6, SegmentClass::H, true},
                                  {11.6, 12.0, SegmentClass::M, false}};
    struct Case {
        const char* what;
        MarkedRecording recording;
        Timeline timeline;
        void (*change)(render::RenderParams&);
    };
    const Case cases[] = {
        {"no sound", silent, kTwelveSeconds, [](render::RenderParams&) {}},
        {"no sound, music over the sped-up parts", silent, kTwelveSeconds,
         [](render::RenderParams& p) {
             p.audio_m_mode = brelvik::scoring::audio_mode_of("Mute");
             p.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
         }},
        {"no sound, one long 1x stretch", silent, one_stretch, [](render::RenderParams&) {}},
        {"music over muted parts, Low cut", plain, kTwelveSeconds,
         [](render::RenderParams& p) {
             p.speeds.behavior_l = brelvik::scoring::behavior_of("Cut");
             p.audio_m_mode = brelvik::scoring::audio_mode_of("Mute");
         }},
        {"one long 1x stretch", plain, one_stretch, [](render::RenderParams&) {}},
        {"keep and cut marks", plain, marked, [](render::RenderParams&) {}},
        {"two kept tracks, a late mono mic", keyed([](MarkedRecording& r) {
             r.tracks = {{2, 0.0}, {1, 0.4}};
         }),
         kTwelveSeconds, [](render::RenderParams& p) { p.keep_tracks = true; }},
        {"runs of two parts", plain, kTwelveSeconds,
         [](render::RenderParams& p) { p.one_graph_size = 2; }},
        {"level 1 speeds", plain, kTwelveSeconds,
         [](render::RenderParams& p) {
             p.speeds.speed_m = 1.5;
             p.speeds.speed_l = 1.5;
         }},
        {"level 4 speeds", plain, kTwelveSeconds,
         [](render::RenderParams& p) {
             p.speeds.speed_m = 10.0;
             p.speeds.speed_l = 10.0;
         }},
        {"level 5: Mid and Low cut", plain, kTwelveSeconds,
         [](render::RenderParams& p) {
             p.speeds.behavior_m = brelvik::scoring::behavior_of("Cut");
             p.speeds.behavior_l = brelvik::scoring::behavior_of("Cut");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string source = dir.file("rec.mp4");
        bt::make_marked(source, c.recording);
        std::vector<bt::Seen> seen;
        for (const bool copy : {true, false}) {
            render::RenderParams p = copying_params();
            p.music_path = music;
            c.change(p);
            p.copy = copy;
            Said said;
            const std::string out = dir.file(copy ? "copied.mp4" : "encoded.mp4");
            const render::BuildResult r =
                render::export_smart(source, c.timeline, out, p, said.reporter());
            ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
            EXPECT_EQ(said.has("log_copy_on"), copy);
            EXPECT_FALSE(said.has("log_copy_refused"));
            seen.push_back(bt::read_marked(out));
        }
        ASSERT_GT(seen[1].numbers.size(), 30u);
        EXPECT_EQ(seen[0].numbers, seen[1].numbers);
        ASSERT_EQ(seen[0].tracks.size(), seen[1].tracks.size());
        for (size_t t = 0; t < seen[0].tracks.size(); ++t) {
            EXPECT_NEAR(static_cast<double>(seen[0].tracks[t].samples.size()),
                        static_cast<double>(seen[1].tracks[t].samples.size()), 48000.0 / 30.0)
                << "track " << t;
        }
    }
}

}  // namespace
