#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "gui/app.h"
#include "gui/window_jobs.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "support/media_gen.h"
#include "support/qt_app.h"
#include "support/scratch.h"
#include "support/starts.h"
#include "support/window_test.h"

using namespace brelvik;
using namespace brelvik::gui;
using brelvik::testing::ScratchDir;
using brelvik::testing::wait_until;

namespace {

// A 40-second recording: a moving pattern with hard cuts and a tone that comes and goes.
class AnalysisJob : public brelvik::testing::WindowTest {
  protected:
    static void SetUpTestSuite() {
        s_video = recordings().file("recording one.mp4");
        brelvik::testing::ffmpeg_make(
            {"-f", "lavfi", "-i",
             "testsrc2=s=160x120:r=10:d=10[a];color=c=red:s=160x120:r=10:d=10[b];"
             "testsrc=s=160x120:r=10:d=10[c];color=c=blue:s=160x120:r=10:d=10[d];"
             "[a][b][c][d]concat=n=4,format=yuv420p",
             "-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*700*t)*gt(mod(t,8),5)':s=8000:d=40",
             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", s_video});
    }
    // Each test starts with an empty cache of its own.
    void SetUp() override {
        WindowTest::SetUp();
        app = make_app();
        app->set_build_job([this](App& a) {
            build_started = true;
            a.bridge().call([&] {
                build_buttons = {a.btn_analyze()->isEnabled(), a.btn_build()->isEnabled(),
                                 a.btn_stop()->isEnabled()};
                a.end_build_job();
            });
        });
        QObject::connect(app->pb(), &QProgressBar::valueChanged,
                         [this](int v) { progress.push_back(v); });
        app->set_input_file(QString::fromStdString(s_video));
        app->set_output_file(QString::fromStdString(dir.file("out.mp4")));
    }

    std::vector<std::string> log_lines() const {
        const QString text = app->log()->toPlainText();
        std::vector<std::string> lines;
        if (text.isEmpty()) return lines;
        for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
        return lines;
    }

    bool wait_idle() {
        return wait_until([&] { return !app->job_running(); }, 60000);
    }

    static std::string s_video;
    std::unique_ptr<App> app;
    std::vector<int> progress;
    std::atomic<bool> build_started{false};
    std::vector<bool> build_buttons;
};

std::string AnalysisJob::s_video;

}  // namespace

TEST_F(AnalysisJob, auto_fit_run_logs_its_lines_and_writes_the_percentages_back) {
    app->params().set_number("target_min", 5);  // the fit can only approach it: 40 s of input
    app->analyze();
    ASSERT_TRUE(wait_idle());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 9u) << app->log()->toPlainText().toStdString();
    EXPECT_EQ(lines[0], "Duration: 0.7 min");
    EXPECT_EQ(lines[1], "Audio analysis…");
    EXPECT_EQ(lines[2], "Speech analysis…");
    EXPECT_EQ(lines[3], "Motion analysis…");
    EXPECT_EQ(lines[4], "Scene analysis…");
    EXPECT_EQ(lines[5], "Scoring…");
    const std::string expected_fit =
        "Auto-fit: HTop%=" + std::to_string(app->params().integer("hi_top_pct")) +
        ", MTop%=" + std::to_string(app->params().integer("mid_top_pct")) + ", est=";
    EXPECT_EQ(lines[6].substr(0, expected_fit.size()), expected_fit);
    // Five minutes are out of reach of 40 seconds: said, with the nearest length.
    EXPECT_EQ(lines[7].rfind("[i] Auto-fit: no setting reaches the target of 5.0 min; the nearest "
                             "length is ",
                             0),
              0u)
        << lines[7];
    EXPECT_EQ(lines[8].rfind("Timeline: ", 0), 0u);
    EXPECT_EQ(progress, (std::vector<int>{5, 18, 30, 55, 70, 82, 100}));
    EXPECT_EQ(app->status()->text(), "Analysis complete.");
    EXPECT_TRUE(app->btn_build()->isEnabled());
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    ASSERT_TRUE(app->jobs().timeline().has_value());
    ASSERT_FALSE(app->jobs().timeline()->empty());
    EXPECT_EQ(app->jobs().timeline()->front().start, 0.0);
    EXPECT_FALSE(build_started);
}

TEST_F(AnalysisJob, plain_run_keeps_the_percentages) {
    app->params().set_bool("auto_fit", false);
    app->params().set_number("hi_top_pct", 30);
    app->params().set_number("mid_top_pct", 70);
    app->analyze();
    ASSERT_TRUE(wait_idle());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[6].rfind("Timeline: ", 0), 0u);
    EXPECT_EQ(app->params().integer("hi_top_pct"), 30);
    EXPECT_EQ(app->params().integer("mid_top_pct"), 70);
    EXPECT_TRUE(app->btn_build()->isEnabled());
}

TEST_F(AnalysisJob, stop_ends_after_the_running_stage) {
    app->analyze();
    app->stop();  // seen after the first analysis, which runs to its end
    ASSERT_TRUE(wait_idle());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Audio analysis…");
    EXPECT_EQ(app->pb()->value(), 5);
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Stop requested…"));
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->jobs().timeline().has_value());
}

TEST_F(AnalysisJob, a_stopped_second_analysis_keeps_the_timeline_but_not_build) {
    app->analyze();
    ASSERT_TRUE(wait_idle());
    const Timeline first = *app->jobs().timeline();
    app->analyze();
    app->stop();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(*app->jobs().timeline(), first);
    EXPECT_FALSE(app->btn_build()->isEnabled());
}

TEST_F(AnalysisJob, unreadable_duration_logs_one_error_line) {
    // A raw H.264 stream has a picture but no duration.
    const std::string raw = dir.file("raw.h264");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-c:v", "libx264", "-f", "h264", raw});
    app->set_input_file(QString::fromStdString(raw));
    app->run_basic();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[ERR] Duration could not be read."}));
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Error ❌"));
    EXPECT_EQ(app->pb()->value(), 0);
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_build()->isEnabled());
    // The early end cleared the one-click request: a later plain Analyze builds nothing.
    EXPECT_FALSE(app->jobs().build_follows());
    app->set_input_file(QString::fromStdString(s_video));
    app->analyze();
    ASSERT_TRUE(wait_idle());
    brelvik::testing::settle_layout(app.get());
    EXPECT_FALSE(build_started);
}

TEST_F(AnalysisJob, a_tool_that_cannot_start_is_reported_in_the_log) {
    const std::string saved = media::FFMPEG;
    media::FFMPEG = dir.file("gone/ffmpeg");
    app->analyze();
    const bool idle = wait_idle();
    media::FFMPEG = saved;
    ASSERT_TRUE(idle);
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("[ERR] ", 0), 0u);
    EXPECT_NE(lines[2].find("gone/ffmpeg"), std::string::npos);
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
}

TEST_F(AnalysisJob, without_the_voice_model_speech_is_found_by_the_band_test_said_once) {
    const std::string said =
        "[i] The voice model is not available (no silero_vad.onnx): speech is found by the "
        "simpler speech-band test.";
    auto count_said = [&] {
        const auto lines = log_lines();
        return std::count(lines.begin(), lines.end(), said);
    };
    // Programs look for the model beside themselves: here there is none.
    const std::string saved = media::BASE;
    media::BASE = dir.path().string();
    app->analyze();
    const bool idle = wait_idle();
    media::BASE = saved;
    ASSERT_TRUE(idle);
    EXPECT_EQ(count_said(), 1);
    EXPECT_EQ(app->status()->text(), "Analysis complete.");
    EXPECT_TRUE(app->btn_build()->isEnabled());

    // With the model in its place the line does not come again, nor when the band test is chosen.
    for (const char* detector : {"voice", "band"}) {
        app->params().set_text("speech_detector", detector);
        app->analyze();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(count_said(), 1) << detector;
    }
}

TEST_F(AnalysisJob, one_click_run_starts_the_build_after_the_ending) {
    app->run_basic();
    ASSERT_TRUE(wait_until([&] { return build_started.load(); }, 60000));
    wait_idle();
    EXPECT_EQ(build_buttons, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(app->jobs().build_follows());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AnalysisJob, create_highlight_goes_from_the_video_to_the_finished_file) {
    app->set_build_job(run_window_build);
    const std::string typed = "  " + dir.file("result") + "  ";  // no extension: ".mp4" is added
    app->set_output_file(QString::fromStdString(typed));
    app->run_basic();
    ASSERT_TRUE(
        wait_until([&] { return app->status()->text() == QString::fromUtf8("Done ✅"); }, 120000))
        << app->log()->toPlainText().toStdString();
    wait_idle();
    const auto lines = log_lines();
    EXPECT_EQ(lines.back(), "Output: " + dir.file("result"));
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "[i] Output normalized: " + dir.file("result.mp4")),
        lines.end());
    EXPECT_TRUE(std::filesystem::exists(dir.file("result.mp4")));
    EXPECT_EQ(app->pb()->value(), 100);
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_TRUE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    EXPECT_TRUE(app->btn_basic_run()->isEnabled());
}

TEST_F(AnalysisJob, a_failing_build_shows_the_error_and_gives_the_buttons_back) {
    app->set_build_job(run_window_build);
    app->analyze();
    ASSERT_TRUE(wait_idle());
    app->params().set_text("preset_enc", "no-such-preset");
    app->build();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Error ❌"));
    const std::string text = app->log()->toPlainText().toStdString();
    EXPECT_NE(text.find("[ERR] "), std::string::npos);
    EXPECT_NE(text.find("no-such-preset"), std::string::npos);
    EXPECT_TRUE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    // A speed that cannot be used is named before anything is encoded.
    app->params().set_text("preset_enc", "ultrafast");
    for (const char* speed : {"speed_h", "speed_m", "speed_l"})
        app->params().set_number(speed, 0.0);
    app->build();
    ASSERT_TRUE(wait_idle());
    EXPECT_NE(
        app->log()->toPlainText().toStdString().find("[ERR] Invalid speed factor in \"Speed "),
        std::string::npos);
}

TEST_F(AnalysisJob, fast_mode_logs_the_same_stages_and_finds_the_same_timeline) {
    app->analyze();
    ASSERT_TRUE(wait_idle());
    const Timeline standard = *app->jobs().timeline();
    const auto hi = app->params().integer("hi_top_pct");
    app->log()->clear();
    progress.clear();
    app->params().set_text("preset", "CoD");
    app->apply_preset();  // the same start percentages as the first run
    app->params().set_bool("fast_mode", true);
    app->analyze();
    ASSERT_TRUE(wait_idle());
    const auto lines = log_lines();
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[1], "[i] Fast mode: one pass for all four analyses.");
    EXPECT_EQ(lines[2], "Audio analysis…");
    EXPECT_EQ(lines[5], "Scene analysis…");
    EXPECT_EQ(lines[6], "Scoring…");
    EXPECT_EQ(*app->jobs().timeline(), standard);
    EXPECT_EQ(app->params().integer("hi_top_pct"), hi);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 100);
}

using brelvik::testing::count_of;
using brelvik::testing::Starts;

TEST_F(AnalysisJob, a_remembered_recording_is_not_measured_again_and_gives_the_same_result) {
    // The auto-fit starts its search from the High share the last one wrote back; with it off,
    // both runs start from the same settings.
    app->params().set_bool("auto_fit", false);
    Starts starts;
    app->analyze();
    ASSERT_TRUE(wait_idle());
    const auto cold_lines = log_lines();
    auto cold_progress = std::exchange(progress, {});
    const auto cold_windows = app->timeline_strip()->view().plan->windows;
    const Timeline cold_timeline = *app->jobs().timeline();
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 4u);  // the four measurements

    app->log()->clear();
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);
    EXPECT_EQ(log_lines(), cold_lines);
    // The bar went back to 0 at the start; then the same stops as the cold run.
    cold_progress.insert(cold_progress.begin(), 0);
    EXPECT_EQ(progress, cold_progress);
    EXPECT_EQ(app->timeline_strip()->view().plan->windows, cold_windows);
    EXPECT_EQ(*app->jobs().timeline(), cold_timeline);

    // Fast mode takes the same entry: the stages are announced, nothing is decoded.
    app->params().set_bool("fast_mode", true);
    app->log()->clear();
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);
    EXPECT_EQ(log_lines().at(1), "[i] Fast mode: one pass for all four analyses.");
    EXPECT_EQ(*app->jobs().timeline(), cold_timeline);
}

TEST_F(AnalysisJob, a_changed_recording_or_the_cache_switched_off_measures_again) {
    const std::string copy = dir.file("copy.mp4");
    std::filesystem::copy_file(s_video, copy);
    app->set_input_file(QString::fromStdString(copy));
    Starts starts;
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 4u);

    // Touched: same bytes, another modification time.
    std::filesystem::last_write_time(
        copy, std::filesystem::last_write_time(copy) + std::chrono::seconds(3));
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 4u);

    // Rewritten with other content.
    brelvik::testing::make_clip(copy, 6.0);
    starts.take();  // the clip's own making
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 4u);
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);

    // Off: measured every time, and nothing new is kept.
    const auto entries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path() / "cache"))
            n += e.is_regular_file();
        return n;
    };
    const size_t kept = entries();
    app->params().set_bool("use_cache", false);
    std::filesystem::last_write_time(
        copy, std::filesystem::last_write_time(copy) + std::chrono::seconds(3));
    for (int i = 0; i < 2; ++i) {
        app->analyze();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 4u);
    }
    EXPECT_EQ(entries(), kept);
}

TEST_F(AnalysisJob, a_new_scene_threshold_is_applied_without_measuring_again) {
    Starts starts;
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "standard");
        const std::string copy = dir.file(fast ? "fast.mp4" : "standard.mp4");
        std::filesystem::copy_file(s_video, copy);
        app->set_input_file(QString::fromStdString(copy));
        app->params().set_bool("fast_mode", fast);
        app->slider()->setValue(3);
        app->analyze();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(count_of(starts.take(), "ffmpeg"), fast ? 1u : 4u);
        // The Action level moves the scene threshold: every series still serves, the frames'
        // scores included, and no tool runs.
        app->slider()->setValue(4);
        ASSERT_LT(app->params().real("scene_thresh"), 0.35);
        app->log()->clear();
        app->analyze();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);
        EXPECT_EQ(log_lines().size(), fast ? 10u : 9u);  // the target is out of reach
    }
}
