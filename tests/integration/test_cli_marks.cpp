// Keep and cut ranges on the command line: on a recording whose every frame says its number, the
// kept range plays whole at 1x and the cut one is gone, in the output, the segment lines, the
// analysis file, a build from that file and an editor export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/cli_runner.h"
#include "support/marked_media.h"
#include "support/scratch.h"

namespace bt = brelvik::testing;

namespace {

constexpr double kRate = 30000.0 / 1001.0;

long long frame_at(double t) {
    return std::llround(t * kRate);
}

bool shows(const bt::Seen& seen, long long n) {
    return std::find(seen.numbers.begin(), seen.numbers.end(), n) != seen.numbers.end();
}

// Whether the output shows source frames [first, end) one after another, as a 1x part does.
bool plays_whole(const bt::Seen& seen, long long first, long long end) {
    const auto at = std::find(seen.numbers.begin(), seen.numbers.end(), first);
    if (at == seen.numbers.end()) return false;
    for (long long n = first; n < end; ++n) {
        const auto i = static_cast<size_t>(at - seen.numbers.begin() + (n - first));
        if (i >= seen.numbers.size() || seen.numbers[i] != n) return false;
    }
    return true;
}

class CliMarks : public ::testing::Test, public bt::ScratchWithTemp {
  protected:
    void SetUp() override {
        bt::MarkedRecording rec;
        rec.rate_num = 30000;
        rec.rate_den = 1001;
        rec.seconds = 12.0;
        bt::make_marked(source, rec);
    }
    std::string source = dir.file("marked.mp4");
};

}  // namespace

TEST_F(CliMarks, a_kept_range_plays_whole_and_a_cut_one_is_gone_everywhere_the_cut_goes) {
    const std::string out = dir.file("out.mp4"), json = dir.file("a.json"),
                      fcpxml = dir.file("cut.fcpxml");
    // Level 5 cuts everything that is not highlight or speech; the keep falls between frames.
    const bt::CliRun r =
        bt::cli(bt::with({source, "-o", out, "--level", "5", "--no-cache", "--analysis-json", json,
                          "--export", fcpxml, "--keep", "2.02-4.51", "--cut", "0:06-0:08"},
                         bt::kQuick),
                tmp);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("K  2.0-4.5s  1x  audio=Source"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("C  6.0-8.0s  (CUT)"), std::string::npos) << r.err;
    const bt::Seen seen = bt::read_marked(out);
    EXPECT_TRUE(plays_whole(seen, frame_at(2.02), frame_at(4.51)));
    for (long long n = frame_at(6.0); n < frame_at(8.0); ++n)
        EXPECT_FALSE(shows(seen, n)) << "frame " << n << " was cut";

    std::ifstream f(json);
    const nlohmann::json doc = nlohmann::json::parse(f);
    ASSERT_EQ(doc["marks"].size(), 2u);
    EXPECT_EQ(doc["marks"][0]["kind"], "keep");
    EXPECT_EQ(doc["marks"][1]["start"], 6.0);
    EXPECT_NE(bt::read_file(fcpxml).find(" K\""), std::string::npos) << "the kept clip is named so";

    // A build from the file follows its marks, and a new cut lies over them.
    const std::string again = dir.file("again.mp4");
    const bt::CliRun b =
        bt::cli(bt::with({source, "-o", again, "--from-analysis", json, "--cut", "3-3.5"},
                         {"--set", "preset_enc=ultrafast"}),
                tmp);
    ASSERT_EQ(b.code, 0) << b.err;
    const bt::Seen later = bt::read_marked(again);
    EXPECT_TRUE(plays_whole(later, frame_at(2.02), frame_at(3.0)));
    EXPECT_TRUE(plays_whole(later, frame_at(3.5), frame_at(4.51)));
    EXPECT_FALSE(shows(later, frame_at(3.2)));
    EXPECT_FALSE(shows(later, frame_at(7.0)));
}

TEST_F(CliMarks, a_range_past_the_end_is_refused_before_any_work) {
    const std::string out = dir.file("never.mp4");
    const bt::CliRun r = bt::cli({source, "-o", out, "--cut", "10-13"}, tmp);
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("--cut 10-13 reaches past the end of the recording (12.012 s)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("analysis"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(out));
}
