// The analysis job without a window: each stage measures only what the cache lacks for the
// settings of the moment, in the four passes and in fast mode's one decode alike.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "i18n/catalogue.h"
#include "jobs/analysis_job.h"
#include "media/process.h"
#include "support/direct_host.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::DirectHost;
using brelvik::testing::ScratchDir;

namespace {

// What each ffmpeg run of an analysis measures, told by its filters.
class Passes {
  public:
    // Tool starts are reported to one callback, which keeps a pointer to this object. Copying is
    // deleted for that reason, and the destructor has to take the callback away again.
    Passes() {
        media::watch_starts([this](const std::vector<std::string>& args) {
            // Only the file name of the program counts, so a full path to ffmpeg matches and runs
            // of ffprobe are ignored.
            if (std::filesystem::path(args[0]).filename() != "ffmpeg") return;
            std::string all;
            for (const std::string& a : args) all += a + " ";
            std::lock_guard<std::mutex> lock(m_mutex);
            m_kinds.push_back(kind_of(all));
        });
    }
    ~Passes() { media::watch_starts({}); }
    Passes(const Passes&) = delete;
    Passes& operator=(const Passes&) = delete;

    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Taking empties the list, so each check sees only the runs since the one before.
        return std::exchange(m_kinds, {});
    }

  private:
    // The first match wins, so the order matters: a run holding both amerge and signalstats counts
    // as the one decode, not as motion.
    static std::string kind_of(const std::string& cmd) {
        if (cmd.find("amerge") != std::string::npos) return "one decode";
        if (cmd.find("signalstats") != std::string::npos) return "motion";
        if (cmd.find("scene") != std::string::npos) return "scenes";
        if (cmd.find("highpass") != std::string::npos) return "speech band";
        if (cmd.find("s16le") != std::string::npos) return "sound";
        // An unknown command comes back whole, so a failing comparison prints it.
        return cmd;
    }
    std::mutex m_mutex;
    std::vector<std::string> m_kinds;
};

}  // namespace

TEST(MeasureStages, each_stage_measures_only_what_the_cache_lacks_for_the_settings_of_the_moment) {
    ScratchDir dir;
    const std::string video = dir.file("recording.mp4");
    // Twelve seconds of faint noise, with a 600 Hz tone from 3 to 6 s and from 9 to 12 s.
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=12", "-f", "lavfi", "-i",
         "aevalsrc='0.03*(2*random(0)-1)+0.5*sin(2*PI*600*t)*gt(mod(t,6),3)':s=48000:d=12", "-c:v",
         "libx264", "-preset", "veryfast", "-c:a", "aac", "-shortest", video});
    DirectHost host;
    host.cache_folder = dir.path() / "cache";
    host.model.set_text("input_file", video);
    Passes passes;
    const auto analyse = [&] {
        const core::AnalysisOutcome outcome = core::_analyze_worker(host);
        EXPECT_TRUE(outcome.result) << i18n::tr(outcome.failure);
        // A failed analysis yields an empty timeline here, after the expectation above has
        // recorded the reason.
        return outcome.result ? outcome.result->timeline : Timeline{};
    };
    using Kinds = std::vector<std::string>;

    const Timeline first = analyse();
    // The comparison covers the order of the passes as well as their kinds.
    EXPECT_EQ(passes.take(), (Kinds{"sound", "speech band", "motion", "scenes"}));
    EXPECT_EQ(analyse(), first);
    EXPECT_EQ(passes.take(), Kinds{}) << "everything remembered";

    host.model.set_number("motion_fps", 3);
    analyse();
    EXPECT_EQ(passes.take(), Kinds{"motion"}) << "the motion at another rate";

    host.model.set_bool("fast_mode", true);
    host.model.set_number("audio_step", 0.5);
    analyse();
    EXPECT_EQ(passes.take(), Kinds{"one decode"}) << "fast mode, the sound at another step";
    analyse();
    EXPECT_EQ(passes.take(), Kinds{}) << "fast mode, everything remembered";

    // Fast mode is still on, so this also shows that it uses what the separate passes stored
    // earlier.
    host.model.set_number("audio_step", 0.25);
    host.model.set_number("motion_fps", 2);
    EXPECT_EQ(analyse(), first) << "the first settings again, from the cache";
    EXPECT_EQ(passes.take(), Kinds{});
}
