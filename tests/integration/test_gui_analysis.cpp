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

// The analysis as the window runs it: its buttons, status, bar and timeline. A 40-second
// recording of scenes with hard cuts and a tone that comes and goes.
class AnalysisInWindow : public brelvik::testing::WindowTest {
  protected:
    // Generating the recording is slow work, so it is done once for the suite and its path kept in
    // the static s_video. Tests only read the file; one that needs its own name for it makes a
    // copy.
    static void SetUpTestSuite() {
        s_video = recordings().file("recording one.mp4");
        brelvik::testing::make_scenes_recording(s_video);
    }
    // Each test starts with an empty cache of its own.
    void SetUp() override {
        WindowTest::SetUp();
        app = make_app();
        // The job runs on a worker, so it reads the buttons and ends itself through the bridge, on
        // the UI thread. end_build_job() has to be called, or the window would go on counting the
        // job as running and wait_idle() would run into its limit.
        app->set_build_job([this](App& a) {
            build_started = true;
            a.bridge().call([&] {
                build_buttons = {a.btn_analyze()->isEnabled(), a.btn_build()->isEnabled(),
                                 a.btn_stop()->isEnabled()};
                a.end_build_job();
            });
        });
        // valueChanged fires only when the number differs from the last one, so repeated values
        // appear once in progress.
        QObject::connect(app->pb(), &QProgressBar::valueChanged,
                         [this](int v) { progress.push_back(v); });
        app->set_input_file(QString::fromStdString(s_video));
        app->set_output_file(QString::fromStdString(dir.file("out.mp4")));
    }

    std::vector<std::string> log_lines() const {
        const QString text = app->log()->toPlainText();
        std::vector<std::string> lines;
        // Splitting an empty text would give one empty line; the early return makes an empty log
        // count as zero lines.
        if (text.isEmpty()) return lines;
        for (const QString& l : text.split('\n')) lines.push_back(l.toStdString());
        return lines;
    }

    // Returns false if the job is still running at the limit, so callers assert on it before they
    // read results.
    bool wait_idle() {
        return wait_until([&] { return !app->job_running(); }, 60000);
    }

    static std::string s_video;
    std::unique_ptr<App> app;
    std::vector<int> progress;
    // Atomic because the worker sets it while the test thread polls it.
    std::atomic<bool> build_started{false};
    std::vector<bool> build_buttons;
};

std::string AnalysisInWindow::s_video;

}  // namespace

TEST_F(AnalysisInWindow, a_completed_analysis_gives_the_window_its_timeline_and_the_build) {
    app->params().set_number("target_min", 5);
    app->analyze();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(log_lines().size(), 9u);
    // The exact list also proves the order: the bar never steps back, skips no stage and reaches
    // 100 once.
    EXPECT_EQ(progress, (std::vector<int>{5, 18, 30, 55, 70, 82, 100}));
    EXPECT_EQ(app->status()->text(), "Analysis complete.");
    EXPECT_TRUE(app->btn_build()->isEnabled());
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    ASSERT_TRUE(app->jobs().timeline().has_value());
    ASSERT_FALSE(app->jobs().timeline()->empty());
    EXPECT_EQ(app->jobs().timeline()->front().start, 0.0);
    // The strip must draw the same timeline that the build will use, not an older one or one of
    // its own.
    EXPECT_EQ(app->timeline_strip()->view().plan->timeline, *app->jobs().timeline());
    EXPECT_FALSE(build_started);
}

TEST_F(AnalysisInWindow, a_tool_that_cannot_start_gives_the_buttons_back) {
    // The tool path is a global shared by the whole test program. It is put back after the job has
    // ended, so the worker never sees the change midway, and before the first ASSERT, which would
    // leave the test at once and keep the broken path for later tests.
    const std::string saved = media::FFMPEG;
    media::FFMPEG = dir.file("gone/ffmpeg");
    app->analyze();
    const bool idle = wait_idle();
    media::FFMPEG = saved;
    ASSERT_TRUE(idle);
    EXPECT_NE(log_lines().back().find("gone/ffmpeg"), std::string::npos);
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Error ❌"));
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
}

TEST_F(AnalysisInWindow, stop_ends_after_the_running_stage) {
    app->analyze();
    app->stop();  // seen after the first analysis, which runs to its end
    ASSERT_TRUE(wait_idle());
    const auto lines = log_lines();
    // The second line announces the audio stage and the bar stays at 5, the first value of a full
    // run (5, 18, 30 and so on): no later stage has begun.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Audio analysis…");
    EXPECT_EQ(app->pb()->value(), 5);
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Stop requested…"));
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->jobs().timeline().has_value());
}

TEST_F(AnalysisInWindow, a_stopped_second_analysis_keeps_the_timeline_but_not_build) {
    app->analyze();
    ASSERT_TRUE(wait_idle());
    // A copy, because the second analysis works on the same jobs object and could change the
    // timeline behind a reference.
    const Timeline first = *app->jobs().timeline();
    app->analyze();
    app->stop();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(*app->jobs().timeline(), first);
    // Having a timeline is not enough to enable Build: the last analysis must also have finished.
    // The kept timeline is there to look at, but it may not match the current settings.
    EXPECT_FALSE(app->btn_build()->isEnabled());
}

TEST_F(AnalysisInWindow, unreadable_duration_logs_one_error_line) {
    // A raw H.264 stream has a picture but no duration.
    const std::string raw = dir.file("raw.h264");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-c:v", "libx264", "-f", "h264", raw});
    app->set_input_file(QString::fromStdString(raw));
    // The one-click run is used here because it also asks for a build, and that request must not
    // outlive the failure.
    app->run_basic();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"[ERR] Duration could not be read."}));
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Error ❌"));
    // The duration is read before any stage reports progress, so the bar has not even reached the
    // 5 of the first stage.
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

TEST_F(AnalysisInWindow, one_click_run_starts_the_build_after_the_ending) {
    app->run_basic();
    ASSERT_TRUE(wait_until([&] { return build_started.load(); }, 60000));
    wait_idle();
    EXPECT_EQ(build_buttons, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(app->jobs().build_follows());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(AnalysisInWindow, create_highlight_goes_from_the_video_to_the_finished_file) {
    app->set_build_job(run_window_build);
    const std::string typed = "  " + dir.file("result") + "  ";  // no extension: ".mp4" is added
    app->set_output_file(QString::fromStdString(typed));
    app->run_basic();
    // The status text is the signal here because a one-click run is an analysis followed by a
    // build. The analysis ends with "Analysis complete.", so "Done ✅" can only come from the
    // build.
    ASSERT_TRUE(
        wait_until([&] { return app->status()->text() == QString::fromUtf8("Done ✅"); }, 120000))
        << app->log()->toPlainText().toStdString();
    wait_idle();
    const auto lines = log_lines();
    // The last line shows the typed path without its outer blanks and without the added extension.
    // The path really written, result.mp4, is in the "[i] Output normalized" line.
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

TEST_F(AnalysisInWindow, a_failing_build_shows_the_error_and_gives_the_buttons_back) {
    app->set_build_job(run_window_build);
    app->analyze();
    ASSERT_TRUE(wait_idle());
    // Set after the analysis, so that only the build meets the bad value.
    app->params().set_text("preset_enc", "no-such-preset");
    app->build();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Error ❌"));
    const std::string text = app->log()->toPlainText().toStdString();
    EXPECT_NE(text.find("[ERR] "), std::string::npos);
    EXPECT_NE(text.find("no-such-preset"), std::string::npos);
    // The timeline is still good after a failed build, so the user can correct the setting and
    // build again without a new analysis.
    EXPECT_TRUE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    // A speed that cannot be used is named before anything is encoded.
    app->params().set_text("preset_enc", "ultrafast");
    for (const char* speed : {"speed_h", "speed_m", "speed_l"})
        app->params().set_number(speed, 0.0);
    app->build();
    ASSERT_TRUE(wait_idle());
    // The text is matched only up to "Speed ", since all three speeds are zero and whichever is
    // checked first may be named.
    EXPECT_NE(
        app->log()->toPlainText().toStdString().find("[ERR] Invalid speed factor in \"Speed "),
        std::string::npos);
}

using brelvik::testing::count_of;
using brelvik::testing::Starts;

TEST_F(AnalysisInWindow, a_new_scene_threshold_is_applied_without_measuring_again) {
    // Counts the tools started from here on. take() hands over the starts since the previous
    // take(), so each count below belongs to one analysis.
    Starts starts;
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast mode" : "standard");
        // Each mode gets its own copy, so that both begin with a file that has not been analysed
        // yet.
        const std::string copy = dir.file(fast ? "fast.mp4" : "standard.mp4");
        std::filesystem::copy_file(s_video, copy);
        app->set_input_file(QString::fromStdString(copy));
        app->params().set_bool("fast_mode", fast);
        app->slider()->setValue(3);
        app->analyze();
        ASSERT_TRUE(wait_idle());
        // A first analysis starts ffmpeg four times in standard mode and once in fast mode.
        EXPECT_EQ(count_of(starts.take(), "ffmpeg"), fast ? 1u : 4u);
        // The Action level moves the scene threshold: every series still serves, the frames'
        // scores included, and no tool runs.
        app->slider()->setValue(4);
        // Makes sure that the slider did move the threshold; otherwise zero starts would only show
        // that an unchanged analysis is reused.
        ASSERT_LT(app->params().real("scene_thresh"), 0.35);
        // Emptied so that the line count below covers the second analysis alone.
        app->log()->clear();
        app->analyze();
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(count_of(starts.take(), "ffmpeg"), 0u);
        EXPECT_EQ(log_lines().size(), fast ? 10u : 9u);  // the target is out of reach
    }
}
