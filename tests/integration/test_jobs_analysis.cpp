// The analysis job on a direct host, without a window: its log lines and progress, what it writes
// back to the settings, its stop, its failures, the voice model's absence, fast mode and the cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "i18n/catalogue.h"
#include "jobs/analysis_job.h"
#include "media/tools.h"
#include "support/direct_host.h"
#include "support/media_gen.h"
#include "support/scratch.h"
#include "support/starts.h"

using namespace brelvik;
using brelvik::testing::count_of;
using brelvik::testing::DirectHost;
using brelvik::testing::ScratchDir;
using brelvik::testing::Starts;

namespace {

// The recording: a moving pattern with hard cuts and a tone that comes and goes.
class AnalysisJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        static ScratchDir recordings;
        s_video = recordings.file("recording one.mp4");
        brelvik::testing::make_scenes_recording(s_video);
    }
    // Each test starts with an empty cache of its own.
    void SetUp() override {
        i18n::set_lang("en");
        host.cache_folder = dir.path() / "cache";
        host.model.set_text("input_file", s_video);
    }

    // Runs the job; the log and the progress hold this run's alone.
    core::AnalysisOutcome analyse() {
        host.lines.clear();
        host.progress.clear();
        return core::_analyze_worker(host);
    }
    // The progress as the window's bar shows it, in whole percent.
    std::vector<int> percent() const {
        std::vector<int> out;
        for (const double f : host.progress) out.push_back(static_cast<int>(std::lround(f * 100)));
        return out;
    }

    static std::string s_video;
    ScratchDir dir;
    DirectHost host;
};

std::string AnalysisJob::s_video;

}  // namespace

TEST_F(AnalysisJob, auto_fit_run_logs_its_lines_and_writes_the_percentages_back) {
    host.model.set_number("target_min", 5);  // the fit can only approach it: 40 s of input
    const core::AnalysisOutcome outcome = analyse();
    ASSERT_TRUE(outcome.result) << i18n::tr(outcome.failure);
    const std::vector<std::string>& lines = host.lines;
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "Duration: 0.7 min");
    EXPECT_EQ(lines[1], "Audio analysis…");
    EXPECT_EQ(lines[2], "Speech analysis…");
    EXPECT_EQ(lines[3], "Motion analysis…");
    EXPECT_EQ(lines[4], "Scene analysis…");
    EXPECT_EQ(lines[5], "Scoring…");
    const std::string expected_fit =
        "Auto-fit: HTop%=" + std::to_string(host.model.integer("hi_top_pct")) +
        ", MTop%=" + std::to_string(host.model.integer("mid_top_pct")) + ", est=";
    EXPECT_EQ(lines[6].substr(0, expected_fit.size()), expected_fit);
    // Five minutes are out of reach of 40 seconds: said, with the nearest length.
    EXPECT_EQ(lines[7].rfind("[i] Auto-fit: no setting reaches the target of 5.0 min; the nearest "
                             "length is ",
                             0),
              0u)
        << lines[7];
    EXPECT_EQ(lines[8].rfind("Timeline: ", 0), 0u);
    EXPECT_EQ(percent(), (std::vector<int>{5, 18, 30, 55, 70, 82, 100}));
    ASSERT_FALSE(host.timeline.empty());
    EXPECT_EQ(host.timeline, outcome.result->timeline);
    EXPECT_EQ(host.timeline.front().start, 0.0);
}

TEST_F(AnalysisJob, plain_run_keeps_the_percentages) {
    host.model.set_bool("auto_fit", false);
    host.model.set_number("hi_top_pct", 30);
    host.model.set_number("mid_top_pct", 70);
    ASSERT_TRUE(analyse().result);
    ASSERT_EQ(host.lines.size(), 7u);
    EXPECT_EQ(host.lines[6].rfind("Timeline: ", 0), 0u);
    EXPECT_EQ(host.model.integer("hi_top_pct"), 30);
    EXPECT_EQ(host.model.integer("mid_top_pct"), 70);
}

TEST_F(AnalysisJob, stop_ends_after_the_running_stage) {
    host.stop = true;  // seen after the first analysis, which runs to its end
    const core::AnalysisOutcome outcome = analyse();
    EXPECT_FALSE(outcome.result);
    EXPECT_FALSE(outcome.failure) << "a stop is no failure";
    ASSERT_EQ(host.lines.size(), 2u);
    EXPECT_EQ(host.lines[1], "Audio analysis…");
    EXPECT_EQ(percent().back(), 5);
    EXPECT_TRUE(host.timeline.empty());
}

TEST_F(AnalysisJob, unreadable_duration_logs_one_error_line_and_fails_with_it) {
    // A raw H.264 stream has a picture but no duration.
    const std::string raw = dir.file("raw.h264");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-c:v", "libx264", "-f", "h264", raw});
    host.model.set_text("input_file", raw);
    const core::AnalysisOutcome outcome = analyse();
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"[ERR] Duration could not be read."}));
    EXPECT_EQ(i18n::tr(outcome.failure), "Duration could not be read.");
    i18n::set_lang("de");
    EXPECT_EQ(i18n::tr(outcome.failure), "Dauer konnte nicht gelesen werden.");
    i18n::set_lang("en");
}

TEST_F(AnalysisJob, a_tool_that_cannot_start_is_reported_in_the_log) {
    const std::string saved = media::FFMPEG;
    media::FFMPEG = dir.file("gone/ffmpeg");
    const core::AnalysisOutcome outcome = analyse();
    media::FFMPEG = saved;
    EXPECT_FALSE(outcome.result);
    ASSERT_EQ(host.lines.size(), 3u);
    EXPECT_EQ(host.lines[2].rfind("[ERR] ", 0), 0u);
    EXPECT_NE(host.lines[2].find("gone/ffmpeg"), std::string::npos);
    EXPECT_EQ("[ERR] " + i18n::tr(outcome.failure), host.lines[2]);
}

TEST_F(AnalysisJob, without_the_voice_model_speech_is_found_by_the_band_test_said_once) {
    const std::string said =
        "[i] The voice model is not available (no silero_vad.onnx): speech is found by the "
        "simpler speech-band test.";
    int times_said = 0;
    const auto count_said = [&] {
        times_said += static_cast<int>(std::count(host.lines.begin(), host.lines.end(), said));
        return times_said;
    };
    // Programs look for the model beside themselves: here there is none.
    const std::string saved = media::BASE;
    media::BASE = dir.path().string();
    const bool completed = analyse().result.has_value();
    media::BASE = saved;
    EXPECT_TRUE(completed);
    EXPECT_EQ(count_said(), 1);

    // With the model in its place the line does not come again, nor when the band test is chosen.
    for (const char* detector : {"voice", "band"}) {
        host.model.set_text("speech_detector", detector);
        EXPECT_TRUE(analyse().result) << detector;
        EXPECT_EQ(count_said(), 1) << detector;
    }
}

TEST_F(AnalysisJob, fast_mode_logs_the_same_stages_and_finds_the_same_timeline) {
    ASSERT_TRUE(analyse().result);
    const Timeline standard = host.timeline;
    const auto hi = host.model.integer("hi_top_pct");
    DirectHost fast;  // the same start percentages as the first run
    fast.cache_folder = dir.path() / "cache";
    fast.model.set_text("input_file", s_video);
    fast.model.set_bool("fast_mode", true);
    ASSERT_TRUE(core::_analyze_worker(fast).result);
    const std::vector<std::string>& lines = fast.lines;
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "[i] Fast mode: one pass for all four analyses.");
    EXPECT_EQ(lines[2], "Audio analysis…");
    EXPECT_EQ(lines[5], "Scene analysis…");
    EXPECT_EQ(lines[6], "Scoring…");
    EXPECT_EQ(fast.timeline, standard);
    EXPECT_EQ(fast.model.integer("hi_top_pct"), hi);
    EXPECT_TRUE(std::is_sorted(fast.progress.begin(), fast.progress.end()));
    EXPECT_EQ(fast.progress.back(), 1.0);
}

// Whether `part` is where `whole` begins, value for value.
template <typename T, typename Same>
bool starts(const std::vector<T>& whole, const std::vector<T>& part, Same same) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin(), same);
}

TEST_F(AnalysisJob, the_series_are_handed_over_as_they_grow_each_look_a_start_of_the_result) {
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "one decode" : "four passes");
        host.so_far.clear();
        host.model.set_bool("fast_mode", fast);
        host.cache_folder = dir.path() / (fast ? "fast" : "four");  // measured each time
        const core::AnalysisOutcome outcome = analyse();
        ASSERT_TRUE(outcome.result);
        const Measurements& all = outcome.result->measured;
        ASSERT_GE(host.so_far.size(), 4u);
        bool motion_seen = false, audio_alone = false;
        double reached = 0.0;
        for (const core::MeasuredSoFar& look : host.so_far) {
            const Measurements& m = look.measured;
            EXPECT_EQ(look.length, all.duration);
            EXPECT_GT(m.duration, 0.0);
            EXPECT_LE(m.duration, all.duration);
            EXPECT_TRUE(starts(all.audio.rms, m.audio.rms, std::equal_to<>()));
            EXPECT_TRUE(starts(all.audio.times, m.audio.times, std::equal_to<>()));
            EXPECT_TRUE(starts(all.motion, m.motion, std::equal_to<>()));
            // The one decode measures every series together: what it has measured can be planned.
            EXPECT_EQ(look.scorable, fast);
            if (fast) {
                EXPECT_GE(m.duration, reached);
                reached = m.duration;
                EXPECT_TRUE(starts(all.speech.rms, m.speech.rms, std::equal_to<>()));
            }
            audio_alone = audio_alone || (m.motion.empty() && !m.audio.empty());
            motion_seen = motion_seen || !m.motion.empty();
        }
        EXPECT_LT(host.so_far.front().measured.duration, all.duration / 2.0);
        EXPECT_TRUE(motion_seen);
        // The four passes: the loudness grows first, alone; then the motion beside it, whole.
        EXPECT_EQ(audio_alone, !fast);
        if (!fast) {
            EXPECT_EQ(host.so_far.back().measured.audio.rms, all.audio.rms);
        }
    }
    // A recording without sound: the picture's series alone decide how far the looks reach.
    const std::string silent = dir.file("silent.mp4");
    brelvik::testing::make_clip(silent, 20.0, false);
    host.model.set_text("input_file", silent);
    host.so_far.clear();
    const core::AnalysisOutcome quiet = analyse();
    ASSERT_TRUE(quiet.result);
    ASSERT_GE(host.so_far.size(), 2u);
    EXPECT_LT(host.so_far.front().measured.duration, quiet.result->measured.duration / 2.0);
    EXPECT_TRUE(host.so_far.front().measured.audio.empty());
}

TEST_F(AnalysisJob, a_remembered_recording_is_not_measured_again_and_gives_the_same_result) {
    // The auto-fit starts its search from the High share the last one wrote back; with it off,
    // both runs start from the same settings.
    host.model.set_bool("auto_fit", false);
    Starts starts;
    const core::AnalysisOutcome cold = analyse();
    ASSERT_TRUE(cold.result);
    const auto cold_lines = host.lines;
    const auto cold_progress = host.progress;
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 4u);  // the four measurements

    const core::AnalysisOutcome warm = analyse();
    ASSERT_TRUE(warm.result);
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);
    EXPECT_EQ(host.lines, cold_lines);
    EXPECT_EQ(host.progress, cold_progress);
    EXPECT_EQ(warm.result->windows, cold.result->windows);
    EXPECT_EQ(warm.result->timeline, cold.result->timeline);

    // Fast mode takes the same entry: the stages are announced, nothing is decoded.
    host.model.set_bool("fast_mode", true);
    const core::AnalysisOutcome fast = analyse();
    ASSERT_TRUE(fast.result);
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);
    EXPECT_EQ(host.lines.at(1), "[i] Fast mode: one pass for all four analyses.");
    EXPECT_EQ(fast.result->timeline, cold.result->timeline);
}

TEST_F(AnalysisJob, a_changed_recording_or_the_cache_switched_off_measures_again) {
    const std::string copy = dir.file("copy.mp4");
    std::filesystem::copy_file(s_video, copy);
    host.model.set_text("input_file", copy);
    Starts starts;
    const auto measurements = [&] {
        EXPECT_TRUE(analyse().result);
        return count_of(starts.take(), "ffmpeg");
    };
    EXPECT_EQ(measurements(), 4u);

    // Touched: same bytes, another modification time.
    std::filesystem::last_write_time(
        copy, std::filesystem::last_write_time(copy) + std::chrono::seconds(3));
    EXPECT_EQ(measurements(), 4u);

    // Rewritten with other content.
    brelvik::testing::make_clip(copy, 6.0);
    starts.take();  // the clip's own making
    EXPECT_EQ(measurements(), 4u);
    EXPECT_EQ(measurements(), 0u);

    // Off: measured every time, and nothing new is kept.
    const auto entries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "cache"))
            n += e.is_regular_file();
        return n;
    };
    const size_t kept = entries();
    host.model.set_bool("use_cache", false);
    std::filesystem::last_write_time(
        copy, std::filesystem::last_write_time(copy) + std::chrono::seconds(3));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(measurements(), 4u);
    EXPECT_EQ(entries(), kept);
}
