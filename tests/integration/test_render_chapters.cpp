// Chapters of a highlight: where they start and how they are titled, ffmpeg's metadata file and
// the lines for a description, and the chapters of real builds of both engines, each on the first
// frame of its part.
#include <gtest/gtest.h>

#include <QDir>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "media/process.h"
#include "media/tools.h"
#include "render/chapters.h"
#include "render/export.h"
#include "support/defaults.h"
#include "support/marked_media.h"
#include "support/scratch.h"

using namespace brelvik;
using namespace brelvik::render;
using C = SegmentClass;
namespace fs = std::filesystem;

namespace {

Segment seg(double s, double e, C c, bool speech = false, MarkKind mark = MarkKind::Automatic) {
    return {s, e, c, speech, mark};
}

// The output's parts at 1x for H, 3x for M, 6x for L, L cut where `cut_l`.
std::vector<PartLength> parts_of(const Timeline& t, bool cut_l = false) {
    std::vector<PartLength> parts;
    for (const Segment& s : t) {
        const double k = s.cls == C::H || s.speech || s.mark == MarkKind::Keep ? 1.0
                         : s.cls == C::M                                       ? 3.0
                                                                               : 6.0;
        const bool skipped = cut_l && k == 6.0;
        parts.push_back({skipped, k, skipped ? 0.0 : (s.end - s.start) / k});
    }
    return parts;
}

}  // namespace

TEST(Chapters, start_where_runs_of_kept_parts_begin_ten_seconds_apart_at_least) {
    struct Case {
        const char* name;
        Timeline timeline;
        bool cut_l;
        std::vector<std::pair<double, std::string>> chapters;  // start, title
    };
    const Case cases[] = {
        {"the first at 0, then each highlight run",
         {seg(0, 60, C::L), seg(60, 80, C::H), seg(80, 140, C::L), seg(140, 160, C::H)},
         false,
         {{0, "0:00"}, {10, "1:00"}, {40, "2:20"}}},
        {"a run less than 10 s after the chapter before joins it",
         {seg(0, 30, C::L), seg(30, 50, C::H), seg(50, 110, C::L), seg(110, 130, C::H)},
         false,
         {{0, "0:00"}, {35, "1:50"}}},
        {"speech and a keep mark begin runs as highlights do; H after them goes on the run",
         {seg(0, 12, C::H), seg(12, 30, C::M, true), seg(30, 90, C::L),
          seg(90, 100, C::L, false, MarkKind::Keep), seg(100, 115, C::H)},
         false,
         {{0, "0:00"}, {40, "1:30"}}},
        {"cut parts leave no time, and a short last chapter joins the one before",
         {seg(0, 20, C::H), seg(20, 600, C::L), seg(600, 614, C::H), seg(614, 3700, C::L),
          seg(3700, 3705, C::H)},
         true,
         {{0, "0:00"}, {20, "10:00"}}},
        {"recording times from an hour on",
         {seg(0, 3600, C::L), seg(3600, 3630, C::H), seg(3630, 3720, C::L), seg(5025, 5040, C::H)},
         true,
         {{0, "1:00:00"}, {30, "1:23:45"}}},
    };
    for (const Case& c : cases) {
        const std::vector<Chapter> got = chapters_of(c.timeline, parts_of(c.timeline, c.cut_l));
        ASSERT_EQ(got.size(), c.chapters.size()) << c.name;
        double total = 0.0;
        for (const PartLength& p : parts_of(c.timeline, c.cut_l)) total += p.seconds;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.chapters[i].first, 1e-9) << c.name << ", chapter " << i;
            EXPECT_EQ(got[i].title, c.chapters[i].second) << c.name << ", chapter " << i;
            EXPECT_NEAR(got[i].end, i + 1 < got.size() ? got[i + 1].start : total, 1e-9);
            EXPECT_GE(got[i].end - got[i].start, kShortestChapter) << c.name;
        }
    }
}

TEST(Chapters, the_metadata_file_and_the_description_lines) {
    const std::vector<Chapter> chapters = {
        {0.0, 25.0265, "0:00"}, {25.0265, 3700.5, "a=b; #1 \\ x"}, {3700.5, 3725.0, "2:03:04"}};
    EXPECT_EQ(ffmetadata_text(chapters),
              ";FFMETADATA1\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=25027\ntitle=0:00\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=25027\nEND=3700500\ntitle=a\\=b\\; \\#1 \\\\ x\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=3700500\nEND=3725000\ntitle=2:03:04\n");
    EXPECT_EQ(chapter_list_text(chapters), "0:00:00 0:00\n0:00:25 a=b; #1 \\ x\n1:01:41 2:03:04\n");
    EXPECT_EQ(chapter_list_text({chapters[0], {25.0265, 70.0, "0:59"}}),
              "00:00 0:00\n00:25 0:59\n");
    EXPECT_EQ(chapter_list_path("/videos/round 1_smart.mp4"), "/videos/round 1_smart_chapters.txt");
}

namespace {

struct ChapterSeen {
    double start = 0.0;
    std::string title;
};

std::vector<ChapterSeen> chapters_in(const std::string& path) {
    const auto r = media::run_capture(
        {media::FFPROBE, "-v", "error", "-show_chapters", "-of", "json", media::tool_path(path)});
    const auto doc = nlohmann::json::parse(r.output.substr(r.output.find('{')));
    std::vector<ChapterSeen> out;
    for (const auto& c : doc["chapters"])
        out.push_back({std::stod(c["start_time"].get<std::string>()), c["tags"]["title"]});
    return out;
}

}  // namespace

// A streaming-style 29.97 fps recording (a key frame every 2 s, B-frames) and one of a variable
// rate with a late microphone, built by the fast engine (copying) and the standard engine: the
// chapters are the plan's, each starts on the output frame that shows its part's first frame of
// the recording, and the description lines lie beside.
TEST(Chapters, both_engines_write_them_on_the_first_frame_of_their_parts) {
    brelvik::testing::ScratchDir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directories(tmp);
    qputenv("TMPDIR", QByteArray::fromStdString(tmp.string()));
    // Streaming-style 29.97 fps; and a variable rate at 60 with a late mono microphone.
    std::vector<brelvik::testing::MarkedRecording> recordings(2);
    recordings[0].rate_num = 30000;
    recordings[0].rate_den = 1001;
    recordings[0].keyint = 60;
    recordings[0].bframes = 2;
    recordings[1].rate_num = 60;
    recordings[1].vfr = true;
    recordings[1].tracks = {{1, 0.7}};
    for (brelvik::testing::MarkedRecording& rec : recordings) {
        rec.seconds = 120.0;
        const bool vfr = rec.vfr;
        SCOPED_TRACE(vfr ? "variable rate at 60" : "29.97");
        // Streams that start apart in Matroska, as screen recorders write them.
        const std::string source = dir.file(vfr ? "match.mkv" : "match.mp4");
        brelvik::testing::make_marked(source, rec);
        const Timeline timeline = {seg(0, 12, C::L),        seg(12, 30, C::H), seg(30, 60, C::L),
                                   seg(60, 72, C::M, true), seg(72, 78, C::M), seg(78, 92, C::H),
                                   seg(92, 120, C::L)};
        // 2 s, 18 s, 5 s, then the speech at 25 s (its chapter "1:00"), 2 s, the highlight at 39 s
        // ("1:18"), 4.7 s.
        const std::vector<std::pair<double, std::string>> planned = {
            {0.0, "0:00"}, {60.0, "1:00"}, {78.0, "1:18"}};
        const double rate = static_cast<double>(rec.rate_num) / static_cast<double>(rec.rate_den);
        for (const bool fast : {true, false}) {
            SCOPED_TRACE(fast ? "fast" : "standard");
            RenderParams p = brelvik::testing::default_render_params();
            p.preset = "ultrafast";
            p.speeds.speed_h = 1.0;
            p.speeds.speed_m = 3.0;
            p.speeds.speed_l = 6.0;
            p.fast = fast;
            p.chapters = true;
            p.chapter_list = true;
            const std::string out = dir.file(fast ? "fast.mp4" : "standard.mp4");
            const BuildResult built = export_smart(source, timeline, out, p, JobReporter{});
            ASSERT_TRUE(built.ok());
            const std::vector<ChapterSeen> seen = chapters_in(out);
            ASSERT_EQ(seen.size(), planned.size());
            const brelvik::testing::Seen frames = brelvik::testing::read_marked(out);
            for (size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].title, planned[i].second);
                const auto at = static_cast<size_t>(std::llround(seen[i].start * rate));
                ASSERT_LT(at, frames.numbers.size());
                EXPECT_EQ(frames.numbers[at], std::llround(planned[i].first * rate))
                    << "chapter " << i << " at " << seen[i].start << " s";
                if (at > 0) {
                    EXPECT_NE(frames.numbers[at - 1], std::llround(planned[i].first * rate) - 1)
                        << "the frame before belongs to the part before";
                }
            }
            const std::string list = brelvik::testing::read_file(chapter_list_path(out));
            EXPECT_EQ(list, "00:00 0:00\n00:25 1:00\n00:39 1:18\n");
        }
    }
    qunsetenv("TMPDIR");
}
