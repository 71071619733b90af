/*
 * Drives the main window of a Qt program with GoogleTest, through its widgets, its parameter model
 * and the handlers behind them, and checks the labels, stored settings and message boxes that
 * result. The fixture swaps the error box for a recorder, so a refusal becomes a title and text to
 * compare instead of a dialog that waits for a click. Jobs are replaced by small lambdas; those
 * that run on the worker reach the widgets through the window's bridge, while the test thread
 * keeps events moving. Restarts are imitated by destroying one window, loading the settings again
 * and building a second window from them. Tests that replace the global tool paths must put them
 * back, because the paths outlive the window.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QThread>
#include <QUrl>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "gui/app.h"
#include "gui/bindings.h"
#include "gui/startup.h"
#include "gui/window_jobs.h"
#include "i18n/catalogue.h"
#include "jobs/build_job.h"
#include "media/tools.h"
#include "support/media_gen.h"
#include "support/qt_app.h"
#include "support/scratch.h"
#include "support/stand_in_ffmpeg.h"
#include "support/window_test.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::gui;
using brelvik::testing::qapp;
using brelvik::testing::ScratchDir;
using brelvik::testing::wait_until;

namespace {

// The recorder holds a pointer to this object, so a Boxes must stay where it is and outlive any
// window that still holds the callback.
struct Boxes {
    std::vector<std::pair<std::string, std::string>> shown;
    ErrorBox recorder() {
        return [this](QWidget*, const QString& title, const QString& text) {
            shown.emplace_back(title.toStdString(), text.toStdString());
        };
    }
};

// The boxes are recorded with their titles.
class UiTest : public brelvik::testing::WindowTest {
  protected:
    // Hides the base version on purpose: the window is built there first, then given the recorder,
    // so only boxes raised after construction land in titled. Tests that construct App directly do
    // not get this recorder.
    std::unique_ptr<App> make_app() {
        auto app = WindowTest::make_app();
        app->set_error_box(titled.recorder());
        return app;
    }
    // A fixture member, so it is still alive when a test's local window is destroyed at the end of
    // the test body.
    Boxes titled;
};

}  // namespace

TEST_F(UiTest, missing_tool_shows_the_box_in_the_stored_language_and_builds_nothing) {
    // The language has to be on disk before start_app runs, since the box is expected in German
    // although no window exists yet to choose a language in.
    fs::create_directories(dir.path() / "Kalvora" / "Brelvik");
    brelvik::testing::write_file(dir.path() / "Kalvora" / "Brelvik" / "settings.json",
                                 R"({"lang": "de"})");
    // The tool path is a global shared by the whole test process. It is put back straight after
    // start_app and before the first assertion, because a failing ASSERT leaves the function at
    // once and would carry the wrong path into later tests.
    const std::string saved = media::FFPROBE;
    media::FFPROBE = dir.file("bin/ffprobe");
    // The recorder is passed in rather than set afterwards: on this path no window comes back on
    // which set_error_box could be called.
    auto app = start_app(titled.recorder());
    media::FFPROBE = saved;
    EXPECT_EQ(app, nullptr);
    ASSERT_EQ(titled.shown.size(), 1u);
    EXPECT_EQ(titled.shown[0].first, "Fehler");
    EXPECT_EQ(titled.shown[0].second, i18n::UI_STRINGS().at("de").at("err_missing_ffmpeg"));
}

TEST_F(UiTest, start_up_state) {
    auto app = start_app(titled.recorder());
    ASSERT_NE(app, nullptr);
    EXPECT_EQ(app->windowTitle(), QString::fromUtf8("Brelvik v4.4.1 – Smart Highlights"));
    EXPECT_EQ(app->status()->text(), "Ready");
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    EXPECT_TRUE(titled.shown.empty());
}

// The chat log row shows the log of the recording's name beside it when one reads as a chat log,
// and empties for a recording without one; a dropped log goes to the row, not to the input.
TEST_F(UiTest, the_chat_log_row_follows_the_input) {
    auto app = make_app();
    auto* row = app->findChild<QLineEdit*>("chat_file");
    ASSERT_NE(row, nullptr);
    const std::string with = dir.file("stream 1.mp4"), without = dir.file("stream 2.mp4");
    // The recordings hold plain text, so the log must be found from the file name alone, without a
    // readable video.
    for (const std::string& v : {with, without}) std::ofstream(v) << "not read";
    const std::string log = dir.file("stream 1.live_chat.json");
    std::ofstream(log) << "{\"replayChatItemAction\": {\"actions\": [], "
                          "\"videoOffsetTimeMsec\": \"10\"}}\n";
    // Same name, but not a chat log: passed over.
    std::ofstream(dir.file("stream 2.json")) << "{\"settings\": true}";
    // The order matters: the recording with a log comes first, so the empty row after the second
    // one shows that the old path was cleared and not merely never set.
    app->set_input_file(QString::fromStdString(with));
    EXPECT_EQ(row->text().toStdString(), log);
    app->set_input_file(QString::fromStdString(without));
    EXPECT_TRUE(row->text().isEmpty());

    const std::string dropped = dir.file("other chat.csv");
    std::ofstream(dropped) << "1.0,hi\n";
    // Both drag events keep only a pointer to this object, so it has to live until the drop has
    // been delivered.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app.get(), &enter);
    // In a real drag Qt delivers a drop only where the drag was accepted. Sending the events by
    // hand skips that rule, so it is asserted here before the drop is sent.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(app.get(), &drop);
    EXPECT_EQ(row->text().toStdString(), dropped);
    // The input still names the second recording, so the dropped file changed the chat log row
    // alone.
    EXPECT_EQ(app->input_file().toStdString(), without);
}

TEST_F(UiTest, preconditions_refuse_with_the_right_box) {
    const std::string video = dir.file("clip.mp4");
    brelvik::testing::write_file(video, "x");
    // The action is a pointer to a member function, which lets one loop start analyze, run_basic
    // and build with the same checks afterwards. The order of refusals shows too: with both fields
    // empty, run_basic complains about the video first, and a build with a blank output complains
    // about the output before the absent timeline.
    struct Case {
        const char* name;
        std::string input, output;
        void (App::*action)();
        std::string box;
    };
    const Case cases[] = {
        {"analyze, empty input", "", "", &App::analyze, "Please choose a video."},
        {"analyze, mistyped path", dir.file("nope.mp4"), "", &App::analyze,
         "“" + dir.file("nope.mp4") +
             "” does not exist. Please check the path or choose the video with Browse…"},
        {"run_basic, both empty", "", "", &App::run_basic, "Please choose a video."},
        {"run_basic, blank output", video, "   ", &App::run_basic, "Please choose an output path."},
        {"build, blank output", video, "  ", &App::build, "Please choose an output path."},
        {"build, no timeline", video, dir.file("out.mp4"), &App::build,
         "Please run Analyze first."},
    };
    for (const auto& c : cases) {
        // A fresh window for each case, so button states and a pending build cannot leak from one
        // case into the next.
        auto app = make_app();
        bool started = false;
        app->set_analyze_job([&](App&) { started = true; });
        app->set_build_job([&](App&) { started = true; });
        app->set_input_file(QString::fromStdString(c.input));
        app->set_output_file(QString::fromStdString(c.output));
        // The recorder is shared by all the cases; without clearing it, the size check below would
        // count boxes from earlier ones.
        titled.shown.clear();
        (app.get()->*c.action)();
        ASSERT_EQ(titled.shown.size(), 1u) << c.name;
        EXPECT_EQ(titled.shown[0].first, "Error") << c.name;
        EXPECT_EQ(titled.shown[0].second, c.box) << c.name;
        EXPECT_TRUE(app->btn_analyze()->isEnabled()) << c.name;
        EXPECT_FALSE(app->btn_stop()->isEnabled()) << c.name;
        // A refused run_basic must not leave a build waiting, or a later analysis would set it
        // off.
        EXPECT_FALSE(app->jobs().build_follows()) << c.name;
        // Lets queued events run before the flag is checked; a start that was only posted to the
        // event loop would otherwise go unnoticed.
        qapp().processEvents();
        EXPECT_FALSE(started) << c.name;
    }
}

TEST_F(UiTest, job_runs_on_a_worker_and_reports_through_the_ui_thread) {
    const std::string video = dir.file("my clip.mp4");
    brelvik::testing::make_clip(video, 1.0);
    auto app = make_app();
    // The two flags pace the worker against the test thread: release holds the job open while the
    // running state is checked, and done tells that the job has reached its end.
    std::atomic<bool> release{false};
    std::atomic<bool> done{false};
    std::string seen_input;
    Qt::HANDLE job_thread = nullptr;
    // The lambda captures locals by reference and runs on another thread, so the test has to see
    // done before it returns. The thread id and the input are written before progress is reported,
    // and the test reads them only after the bar has moved.
    app->set_analyze_job([&](App& a) {
        job_thread = QThread::currentThreadId();
        // Qt widgets may be used only from the GUI thread, so the worker has the input field read
        // through the bridge and gets a plain string back.
        seen_input =
            a.bridge().get<std::string>([&] { return a.input_file().trimmed().toStdString(); });
        WindowJobHost host(a);
        JobReporter r = host.reporter();
        r.log_line("first");
        r.set_progress(0.3);
        while (!release) QThread::msleep(5);
        // Asked only after release, which the test sets after calling stop(), so the answer must
        // be "stopped".
        r.log_line(r.should_stop() ? "stopped" : "not stopped");
        // Ending the job changes buttons, so it goes through the bridge as well. It comes before
        // done, so that the flag is the last thing the worker touches.
        a.bridge().call([&] { a.end_analysis_job(); });
        done = true;
    });
    // Padded with two spaces on each side: the start must accept the path in spite of them, and
    // the trimmed text the job reads must equal the bare path.
    app->set_input_file(QString::fromStdString("  " + video + "  "));
    app->analyze();
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Analyzing…"));
    EXPECT_FALSE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->btn_basic_run()->isEnabled());
    EXPECT_TRUE(app->btn_stop()->isEnabled());
    // The reported 0.3 arrives as 30 on the bar. Waiting for it proves that the job is running and
    // that the values it wrote earlier can be compared.
    ASSERT_TRUE(wait_until([&] { return app->pb()->value() == 30; }));
    EXPECT_EQ(seen_input, video);
    EXPECT_NE(job_thread, QThread::currentThreadId());

    // A second start while the job runs does nothing.
    app->run_basic();
    app->analyze();
    EXPECT_TRUE(titled.shown.empty());

    // Stop is requested while the job is still held in its loop. Setting release first would let
    // the job ask should_stop() too early and log "not stopped".
    app->stop();
    EXPECT_EQ(app->status()->text(), QString::fromUtf8("Stop requested…"));
    release = true;
    ASSERT_TRUE(wait_until([&] { return done.load(); }));
    // The result is not checked here because the expectation on the same button below reports a
    // failure; the wait only gives the window time to return to its idle state.
    wait_until([&] { return app->btn_analyze()->isEnabled(); });
    // The whole log is compared, so the refused second starts must not have written anything to it
    // either.
    EXPECT_EQ(app->log()->toPlainText(), "first\nstopped");
    EXPECT_TRUE(app->btn_analyze()->isEnabled());
    EXPECT_FALSE(app->btn_build()->isEnabled());
    EXPECT_FALSE(app->btn_stop()->isEnabled());
    EXPECT_TRUE(app->btn_basic_run()->isEnabled());
}

TEST_F(UiTest, a_directory_passes_the_input_test_and_is_refused_for_having_no_video) {
    auto app = make_app();
    std::atomic<bool> ran{false};
    app->set_analyze_job([&](App& a) {
        ran = true;
        a.bridge().call([&] { a.end_analysis_job(); });
    });
    app->set_input_file(QString::fromStdString(dir.path().string()));
    app->analyze();
    qapp().processEvents();
    EXPECT_FALSE(ran.load());
    // Just one box, and its text is about the video and not about a path that does not exist: a
    // directory exists, so it gets past that check and is stopped by the next one, before the job
    // runs.
    ASSERT_EQ(titled.shown.size(), 1u);
    EXPECT_EQ(titled.shown[0].second, "This file has no readable video. Choose another recording.");
}

TEST_F(UiTest, progress_is_clamped) {
    auto app = make_app();
    // The argument is a fraction and the bar shows percent: 0.55 gives 55, while 1.7 and -0.2 are
    // held at the ends, 100 and 0.
    app->set_progress(1.7);
    EXPECT_EQ(app->pb()->value(), 100);
    app->set_progress(-0.2);
    EXPECT_EQ(app->pb()->value(), 0);
    app->set_progress(0.55);
    EXPECT_EQ(app->pb()->value(), 55);
}

TEST_F(UiTest, language_change_relabels_captions_and_is_saved) {
    auto app = make_app();
    // Items are looked up by their data, the language code, which does not depend on the caption.
    // Selecting from code does not emit QComboBox's activated signal, so the handler is called by
    // hand.
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("de"));
    app->_on_lang_change();
    EXPECT_EQ(i18n::current_lang(), "de");
    EXPECT_EQ(app->status()->text(), "Ready");  // the status keeps its text
    EXPECT_EQ(app->btn_analyze()->text(), "Analysieren");
    // Labels, buttons (check boxes included) and group boxes each keep their caption in a
    // different property. A registered widget of another kind, or one already destroyed, leaves
    // the caption empty and fails against its translation.
    for (const auto& [widget, key] : app->caption_registry()) {
        QString caption;
        if (auto* l = qobject_cast<QLabel*>(widget.data())) caption = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(widget.data())) caption = b->text();
        if (auto* g = qobject_cast<QGroupBox*>(widget.data())) caption = g->title();
        EXPECT_EQ(caption.toStdString(), i18n::UI_STRINGS().at("de").at(key)) << key;
    }
    const auto saved = config::load_settings();
    EXPECT_EQ(saved.value("lang", ""), "de");
}

TEST_F(UiTest, first_start_without_settings_applies_cod_at_level_three) {
    auto app = make_app();
    auto& p = app->params();
    EXPECT_EQ(p.text("preset"), "CoD");
    EXPECT_EQ(p.integer("w_voice"), 35);
    EXPECT_EQ(p.integer("w_motion"), 45);
    EXPECT_EQ(p.integer("w_scene"), 20);
    // Level three sets both speeds to 6.0, which is the number the level label shows as 6×.
    EXPECT_EQ(p.real("speed_m"), 6.0);
    EXPECT_EQ(p.real("speed_l"), 6.0);
    EXPECT_EQ(p.text("audio_mid_mode"), "Speed");
    EXPECT_EQ(p.text("audio_low_mode"), "Mute");
    EXPECT_EQ(app->level_label()->text(), QString::fromUtf8("6×"));
    EXPECT_EQ(app->slider()->value(), 3);
    EXPECT_FALSE(app->ent_music_basic()->isEnabled());
    EXPECT_FALSE(app->adv_container()->isVisible());
    // A child of a window that was never shown is not visible in any case, so the check above
    // cannot tell much; isHidden() is true only if the container itself is hidden.
    EXPECT_TRUE(app->adv_container()->isHidden());
    EXPECT_EQ(app->cb_preset()->currentText(), "CoD");
}

TEST_F(UiTest, stored_level_five_keeps_the_preset_speeds) {
    config::Settings s = {{"basic_action_level", 5}, {"basic_mute_ff", true}};
    // Built directly, so the settings under test go straight into the constructor.
    auto app = std::make_unique<App>(s);
    // Level 5 cuts instead of speeding up, so it leaves the two speeds at 2.5 and 10.0, where
    // level three would have written 6.0 into both.
    EXPECT_EQ(app->params().real("speed_m"), 2.5);
    EXPECT_EQ(app->params().real("speed_l"), 10.0);
    EXPECT_EQ(app->params().text("behavior_m"), "Cut");
    EXPECT_EQ(app->cb_beh_m()->currentText(), "Cut");
    EXPECT_EQ(app->level_label()->text(), "CUT");
    EXPECT_FALSE(app->ent_music_basic()->isEnabled());  // level 5 cuts: no music row
}

TEST_F(UiTest, slider_and_mute_drive_the_mapping_and_survive_a_restart) {
    {
        auto app = make_app();
        app->slider()->setValue(2);
        EXPECT_EQ(app->params().real("speed_m"), 3.0);
        EXPECT_EQ(app->level_label()->text(), QString::fromUtf8("3×"));
        // The slider was moved from code, so the save is called explicitly; the second window
        // depends on the stored level.
        app->_save_basic_action_level();
        app->params().set_bool("basic_mute_ff", true);
        app->_on_basic_mute_toggle();
        // Level 2 speeds parts up instead of cutting them, so muting opens the music row. With
        // level 5 the same switch leaves it disabled.
        EXPECT_TRUE(app->ent_music_basic()->isEnabled());
        EXPECT_TRUE(app->btn_music_basic()->isEnabled());
        EXPECT_EQ(app->params().text("audio_mid_mode"), "Mute");
        EXPECT_EQ(app->cb_aud_m()->currentText(), "Mute");
    }
    // The block above has ended, so the first window is gone before the settings are read. The
    // fallbacks, 0 and false, differ from the expected values, so an entry that was not stored
    // cannot pass.
    const auto saved = config::load_settings();
    EXPECT_EQ(saved.value("basic_action_level", 0), 2);
    EXPECT_EQ(saved.value("basic_mute_ff", false), true);
    auto again = std::make_unique<App>(saved);
    EXPECT_EQ(again->slider()->value(), 2);
    EXPECT_TRUE(again->ent_music_basic()->isEnabled());
    EXPECT_EQ(again->params().text("audio_mid_mode"), "Mute");
}

TEST_F(UiTest, show_advanced_reveals_the_container_in_its_place) {
    auto app = make_app();
    // isVisible() is true only when the parents are shown as well, so the window has to be up
    // before the container can be tested this way.
    app->show();
    EXPECT_FALSE(app->adv_container()->isVisible());
    // This is the height the whole page asks for while the container is hidden, kept to measure
    // how much the page grows.
    const int footer_before = app->page()->sizeHint().height();
    app->params().set_bool("show_advanced", true);
    EXPECT_TRUE(app->adv_container()->isVisible());
    EXPECT_GT(app->page()->sizeHint().height(), footer_before + 300);
    // The two widgets may have different parents, so both positions are converted to page
    // coordinates. There y grows downwards: a larger value means the container lies below the
    // progress bar.
    EXPECT_GT(app->adv_container()->mapTo(app->page(), QPoint(0, 0)).y(),
              app->pb()->mapTo(app->page(), QPoint(0, 0)).y());
    app->params().set_bool("show_advanced", false);
    EXPECT_FALSE(app->adv_container()->isVisible());
}

TEST_F(UiTest, level_label_and_code_labels_follow_the_language) {
    auto app = make_app();
    app->slider()->setValue(1);
    EXPECT_EQ(app->level_label()->text(), QString::fromUtf8("1.5×"));
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("de"));
    app->_on_lang_change();
    // The level is unchanged, yet 1.5× becomes 1,5×: the label is written anew with the decimal
    // sign of the language.
    EXPECT_EQ(app->level_label()->text(), QString::fromUtf8("1,5×"));
    app->slider()->setValue(5);
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("es"));
    app->_on_lang_change();
    EXPECT_EQ(app->level_label()->text(), "CORTE");
    EXPECT_EQ(app->cb_beh_m()->currentText(), "Cortar");
    EXPECT_EQ(app->cb_aud_l()->currentText(), "Silenciar");
    // Entries that are not selected are translated too, not just the current one.
    EXPECT_EQ(app->cb_beh_m()->itemText(0), "Acelerar");
    // Only the shown text is translated. The model keeps the code "Cut", so what is stored and
    // compared does not depend on the language.
    EXPECT_EQ(app->params().text("behavior_m"), "Cut");
}

TEST_F(UiTest, information_box_shows_the_levels) {
    auto app = make_app();
    std::vector<std::string> infos;
    // Each box adds two strings, title then text, so a size of two means exactly one box was
    // shown.
    app->set_info_box([&](QWidget*, const QString& title, const QString& text) {
        infos.push_back(title.toStdString());
        infos.push_back(text.toStdString());
    });
    app->_show_action_level_info();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0], "Action level (1–5)");
    EXPECT_EQ(infos[1], i18n::UI_STRINGS().at("en").at("action_info_text"));
}

TEST(InitialSize, follows_the_screen) {
    struct Case {
        int w, h, page, width, height;
    };
    // The expected sizes fit a simple pattern. Width is 1160 at most, otherwise the screen less
    // 80, or less 40 up to a width of 980: 981 gives 901 but 980 gives 940. Height is the page
    // plus 40, held to 92 % of the screen and rounded down: 700 gives 740, while a page of 1200 on
    // 1080 gives 993. A page height of 0 gives 940.
    const Case cases[] = {
        {1920, 1080, 700, 1160, 740}, {1920, 1080, 1200, 1160, 993},
        {1280, 1024, 700, 1160, 740}, {1024, 768, 700, 944, 706},
        {981, 768, 600, 901, 640},    {980, 768, 600, 940, 640},
        {800, 600, 600, 760, 552},    {1920, 1080, 0, 1160, 940},
        {683, 512, 700, 643, 471},  // 1024 x 768 at 150 %
    };
    for (const auto& c : cases) {
        const QSize s = initial_window_size(c.w, c.h, c.page);
        EXPECT_EQ(s.width(), c.width) << c.w;
        EXPECT_EQ(s.height(), c.height) << c.w << "x" << c.h;
    }
}

TEST_F(UiTest, wheel_scrolls_the_page_by_whole_notches) {
    auto app = make_app();
    app->params().set_bool("show_advanced", true);
    app->resize(1160, 500);
    app->show();
    brelvik::testing::wait_until([&] { return app->first_sized(); });
    brelvik::testing::settle_layout(app.get());
    // Set a second time because the window sizes itself when first shown, which can replace the
    // height of 500 asked for earlier. The page must be taller than the view for anything to
    // scroll.
    app->resize(1160, 500);
    brelvik::testing::settle_layout(app.get());
    QScrollBar* bar = app->scroll()->verticalScrollBar();
    // Leaves room for the steps below: with a window 500 high a unit is at most 50, so the
    // farthest position, three units, is 150 and never meets the end of the bar.
    ASSERT_GT(bar->maximum(), 200);
    // One notch scrolls a tenth of the visible height, in whole pixels.
    const int unit = app->scroll()->viewport()->height() / 10;
    auto wheel = [&](int delta) {
        // The event goes to a button inside the page, not to the scroll area, so it also shows
        // that the wheel works with the pointer over a child widget.
        QWidget* target = app->btn_analyze();
        const QPointF pos(5, 5);
        QWheelEvent ev(pos, target->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(target, &ev);
    };
    bar->setValue(0);
    wheel(-120);
    EXPECT_EQ(bar->value(), unit);
    // Qt counts 120 per notch, and negative values scroll down: -240 is two notches, which takes
    // the bar from one unit to three.
    wheel(-240);
    EXPECT_EQ(bar->value(), 3 * unit);
    wheel(60);  // less than a notch: no scrolling
    EXPECT_EQ(bar->value(), 3 * unit);
    wheel(120);
    EXPECT_EQ(bar->value(), 2 * unit);
}

TEST_F(UiTest, number_fields_refuse_what_is_not_a_number_and_keep_typed_numbers) {
    auto app = make_app();
    app->params().set_bool("show_advanced", true);
    // A separate field bound to the same model by parameter name. It is declared after the window
    // and so destroyed before it, while the parameters still exist.
    NumberField field(app->params(), "w_voice");
    QLineEdit* edit = field.findChild<QLineEdit*>();
    ASSERT_NE(edit, nullptr);
    // With the text selected, the next accepted key replaces it. Typing key by key lets the field
    // judge each character as it would for a user.
    edit->selectAll();
    QTest::keyClicks(edit, "abc");
    EXPECT_EQ(app->params().integer("w_voice"), 35);  // letters are refused while typing
    edit->selectAll();
    QTest::keyClicks(edit, "35.7");
    EXPECT_EQ(app->params().real("w_voice"), 35.7);
    EXPECT_EQ(app->params().integer("w_voice"), 35);  // an integer reads truncated
    edit->selectAll();
    QTest::keyClicks(edit, "150");
    EXPECT_EQ(app->params().integer("w_voice"), 150);  // beyond the arrows' range: kept
    NumberField speed(app->params(), "speed_m");
    QLineEdit* speed_edit = speed.findChild<QLineEdit*>();
    speed_edit->selectAll();
    QTest::keyClicks(speed_edit, "2,");
    EXPECT_EQ(speed_edit->text(), "2");  // a decimal comma is refused
    EXPECT_EQ(app->params().real("speed_m"), 2.0);
    // Nothing is selected this time: the keys continue the "2" that was left when the comma was
    // refused, which makes 2.5.
    QTest::keyClicks(speed_edit, ".5");
    EXPECT_EQ(app->params().real("speed_m"), 2.5);
    // Program writes show at once, with "." and without spurious digits.
    i18n::set_lang("de");
    app->params().set_number("speed_m", 10.0);
    EXPECT_EQ(speed_edit->text(), "10.0");
    // A computed value shows to the field's decimals; the model keeps it exact.
    app->params().set_number("speed_m", 0.35 - 0.03);
    // The text is rounded to two decimals, while the model must return the very double that was
    // written, whatever digits the subtraction left behind it.
    EXPECT_EQ(speed_edit->text(), "0.32");
    EXPECT_EQ(app->params().real("speed_m"), 0.35 - 0.03);
    app->params().set_number("speed_m", 2.25);
    EXPECT_EQ(speed_edit->text(), "2.25");
    // The arrows step within the range.
    app->params().set_number("speed_m", 7.95);
    // 8.0 is the upper end for the arrows: one step from 7.95 reaches it and a second stays there.
    // The 10.0 written above was accepted, so the limit binds stepping and not writes from code.
    speed.stepBy(1);
    EXPECT_EQ(app->params().real("speed_m"), 8.0);
    speed.stepBy(1);
    EXPECT_EQ(app->params().real("speed_m"), 8.0);
}

TEST_F(UiTest, fast_mode_switch_is_off_at_first_and_remembered) {
    {
        auto app = make_app();
        EXPECT_FALSE(app->params().boolean("fast_mode"));
        QCheckBox* box = nullptr;
        for (const auto& [widget, key] : app->caption_registry()) {
            if (key == "lbl_fast_mode") box = qobject_cast<QCheckBox*>(widget.data());
        }
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), "Fast mode");
        // click() takes the path of a user's click, so it shows that the box writes to the model;
        // setting the parameter directly would not.
        box->click();
        EXPECT_TRUE(app->params().boolean("fast_mode"));
    }
    const auto saved = config::load_settings();
    EXPECT_EQ(saved.value("fast_mode", false), true);
    auto again = std::make_unique<App>(saved);
    EXPECT_TRUE(again->params().boolean("fast_mode"));
}

TEST_F(UiTest, copy_switch_is_on_works_in_fast_mode_only_and_is_remembered) {
    {
        auto app = make_app();
        auto* copy = app->findChild<QCheckBox*>("copy_unchanged");
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->text(), "Copy unchanged parts");
        EXPECT_TRUE(copy->isChecked());
        EXPECT_TRUE(app->params().boolean("copy_unchanged"));
        // It says nothing to the standard engine, so it waits for fast mode.
        EXPECT_FALSE(copy->isEnabled());
        app->params().set_bool("fast_mode", true);
        EXPECT_TRUE(copy->isEnabled());
        // Qt ignores click() on a disabled button, so fast mode has to be switched on first.
        copy->click();
        EXPECT_FALSE(app->params().boolean("copy_unchanged"));
        // Checks the value as the render parameters carry it, not just the entry in the model.
        EXPECT_FALSE(core::read_render_params(app->params()).copy);
    }
    const auto saved = config::load_settings();
    // The fallback is true, so reading false proves that the choice was written to the settings.
    EXPECT_EQ(saved.value("copy_unchanged", true), false);
    auto again = std::make_unique<App>(saved);
    EXPECT_FALSE(again->params().boolean("copy_unchanged"));
    EXPECT_FALSE(again->findChild<QCheckBox*>("copy_unchanged")->isChecked());
}

TEST_F(UiTest, a_cards_encoder_that_opens_is_offered_and_the_choice_is_remembered) {
    const std::string real = media::FFMPEG;
    media::FFMPEG = brelvik::testing::write_stand_in_ffmpeg(dir.path(), real, true);
    const QString card = brelvik::testing::kStandInEncoder;
    {
        auto app = make_app();
        auto* combo = app->findChild<QComboBox*>("encoder");
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(app->params().text("encoder"), "libx264");
        EXPECT_EQ(combo->currentData().toString(), "libx264");
        EXPECT_EQ(combo->itemText(0), "x264 (software)");
        // The survey runs while the window is up.
        ASSERT_TRUE(wait_until([&] { return combo->findData(card) >= 0; }, 60000));
        EXPECT_EQ(combo->itemText(combo->findData(card)), "AMD AMF H.264");
        // Announces a choice as a user would make it. Emitting the signal does not move the
        // combo's current index by itself, so the handler is what carries the choice into the
        // parameters.
        emit combo->activated(combo->findData(card));
        EXPECT_EQ(core::read_render_params(app->params()).encoder, card.toStdString());
    }
    media::FFMPEG = real;
    const auto saved = config::load_settings();
    EXPECT_EQ(saved.value("encoder", std::string()), card.toStdString());
    // Here the real ffmpeg opens no card's encoder, yet the remembered choice is shown: the build
    // says so when it gives way to x264.
    auto again = std::make_unique<App>(saved);
    EXPECT_EQ(again->params().text("encoder"), card.toStdString());
    EXPECT_EQ(again->findChild<QComboBox*>("encoder")->currentData().toString(), card);
}
