// What the window shows is what it builds and exports: the plan of the strip, for the recording
// in the Input field, into the output the user expects; and a window lost under the program ends
// it. The real window offscreen, driven through its widgets, with the real tools.
#include <gtest/gtest.h>
#include <xcb/xproto.h>

#include <QAbstractEventDispatcher>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>
#include <thread>

#include "gui/app.h"
#include "gui/bindings.h"
#include "gui/startup.h"
#include "gui/window_jobs.h"
#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "jobs/build_job.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "support/media_gen.h"
#include "support/qt_app.h"
#include "support/scratch.h"
#include "support/window_plan.h"
#include "support/window_test.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::gui;
using brelvik::testing::qapp;
using brelvik::testing::read_file;
using brelvik::testing::ScratchDir;
using brelvik::testing::wait_until;

namespace {

// A recording whose scores vary: a moving pattern then a still one, with loud bursts.
void make_recording(const std::string& out, int seconds) {
    const std::string half = std::to_string(seconds / 2);
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i",
         "testsrc2=s=160x120:r=25:d=" + half + "[a];color=c=gray:s=160x120:r=25:d=" + half +
             "[b];[a][b]concat=n=2,format=yuv420p",
         "-f", "lavfi", "-i",
         "aevalsrc='0.6*sin(2*PI*700*t)*gt(mod(t,9),6)':s=48000:d=" + std::to_string(seconds),
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", out});
}

class PlanShown : public brelvik::testing::WindowTest {
  protected:
    static void SetUpTestSuite() {
        s_long = recordings().file("long.mp4");
        s_short = recordings().file("short.mp4");
        make_recording(s_long, 40);
        make_recording(s_short, 16);
    }

    void SetUp() override {
        WindowTest::SetUp();
        app = make_app();
        app->set_save_chooser(
            [this](QWidget*, const QString&, const QString&, const QString&, QString*) {
                ++chooser_opened;
                return QString::fromStdString(export_to);
            });
        app->params().set_text("preset_enc", "ultrafast");
        app->params().set_bool("show_advanced", true);
        app->resize(1160, 940);
        app->show();
        brelvik::testing::wait_until([&] { return app->first_sized(); });
        brelvik::testing::settle_layout(app.get());
    }

    template <typename W>
    W* field_of(const std::string& param) {
        for (W* w : app->page()->findChildren<W*>()) {
            if (w->property("param").toString().toStdString() == param) return w;
        }
        return nullptr;
    }
    QLineEdit* number_edit(const std::string& param) {
        auto* field = field_of<NumberField>(param);
        return field ? field->findChild<QLineEdit*>() : nullptr;
    }
    const scoring::Plan& shown_plan() const { return *app->timeline_strip()->view().plan; }
    static std::string s_long;
    static std::string s_short;
    std::unique_ptr<App> app;
    int chooser_opened = 0;
    std::string export_to;
};
std::string PlanShown::s_long;
std::string PlanShown::s_short;

// The kept segments of a plan under the window's speeds and behaviours.
size_t kept_segments(const App& app, const Timeline& timeline) {
    const scoring::FitSettings fit = app.timeline_strip()->view().fit;
    size_t n = 0;
    for (const Segment& s : timeline) n += scoring::segment_factor(s, fit.speeds) > 0.0 ? 1 : 0;
    return n;
}

size_t ok_lines(const QString& log) {
    size_t n = 0;
    for (const QString& line : log.split('\n')) n += line.startsWith("OK ") ? 1 : 0;
    return n;
}

}  // namespace

TEST_F(PlanShown, build_and_export_refuse_the_plan_of_another_recording) {
    const std::string analysed = dir.file("analysed.mp4");
    fs::copy_file(s_long, analysed);
    type_into(app->ent_input(), analysed);
    type_into(app->ent_output(), dir.file("out.mp4"));
    press_and_wait(*app, app->btn_analyze());
    ASSERT_TRUE(app->btn_build()->isEnabled());

    // Another recording typed into the Input field: neither Build nor Export uses the old plan.
    type_into(app->ent_input(), s_short);
    type_into(app->ent_output(), dir.file("out.mp4"));
    export_to = dir.file("cut.otio");
    for (const char* lang : {"en", "de"}) {
        i18n::set_lang(lang);
        app->_refresh_i18n();
        boxes.clear();
        QTest::mouseClick(app->btn_build(), Qt::LeftButton);
        QTest::mouseClick(app->btn_export(), Qt::LeftButton);
        EXPECT_FALSE(app->job_running());
        EXPECT_EQ(boxes, std::vector<std::string>(2, i18n::tr("err_analyze_again"))) << lang;
        brelvik::testing::settle_layout(app.get());
        save_picture(*app, std::string("window_plan_other_recording_") + lang);
    }
    i18n::set_lang("en");
    EXPECT_EQ(chooser_opened, 0);
    EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
    EXPECT_FALSE(fs::exists(dir.file("cut.otio")));
    EXPECT_TRUE(app->timeline_strip()->view().stale);

    // The same path again: the plan is current once more and Export writes it.
    type_into(app->ent_input(), analysed);
    boxes.clear();
    QTest::mouseClick(app->btn_export(), Qt::LeftButton);
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(fs::exists(dir.file("cut.otio")));
    EXPECT_FALSE(app->timeline_strip()->view().stale);

    // The same path holding another recording (size and time differ) is another recording.
    fs::copy_file(s_short, analysed, fs::copy_options::overwrite_existing);
    boxes.clear();
    QTest::mouseClick(app->btn_build(), Qt::LeftButton);
    EXPECT_FALSE(app->job_running());
    EXPECT_EQ(boxes, std::vector<std::string>{i18n::tr("err_analyze_again")});

    // "Create highlight" measures first, so it goes ahead.
    bool analysing = false;
    app->set_analyze_job([&](App& a) {
        analysing = true;
        a.bridge().call([&] { a.finish_analysis(false, Failure{}); });
    });
    boxes.clear();
    QTest::mouseClick(app->btn_basic_run(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !app->job_running(); }));
    EXPECT_TRUE(analysing);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(PlanShown, build_and_export_render_the_plan_the_strip_shows) {
    type_into(app->ent_input(), s_long);
    type_into(app->ent_output(), dir.file("best.mp4"));
    press_and_wait(*app, app->btn_analyze());
    const Timeline analysed = shown_plan().timeline;
    const QString analysed_lengths = app->timeline_strip()->lengths_label()->text();

    // Auto-fit off and another Highlight Top%: the strip re-plans at once.
    auto* auto_fit = field_of<QCheckBox>("auto_fit");
    ASSERT_NE(auto_fit, nullptr);
    if (auto_fit->isChecked()) QTest::mouseClick(auto_fit, Qt::LeftButton);
    EXPECT_FALSE(app->params().boolean("auto_fit"));
    QLineEdit* hi = number_edit("hi_top_pct");
    ASSERT_NE(hi, nullptr);
    type_into(hi, app->params().integer("hi_top_pct") > 50 ? "10" : "90");
    wait_until([&] { return shown_plan().timeline != analysed; }, 2000);
    const Timeline shown = shown_plan().timeline;
    const double estimate = shown_plan().estimate;
    ASSERT_NE(shown, analysed);
    EXPECT_NE(app->timeline_strip()->lengths_label()->text(), analysed_lengths);
    EXPECT_FALSE(app->timeline_strip()->view().stale);

    // Export writes exactly the cut of the strip's plan.
    export_to = dir.file("cut.otio");
    QTest::mouseClick(app->btn_export(), Qt::LeftButton);
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const std::string expected = dir.file("expected.otio");
    const interchange::EditPlanResult made =
        interchange::probe_edit_plan(shown, core::read_render_params(app->params()));
    ASSERT_FALSE(interchange::write_edit_file(made.plan, expected));
    EXPECT_EQ(read_file(dir.file("cut.otio")), read_file(expected));

    // Build renders it: one clip per kept segment of the strip, as long as the strip says to
    // within a frame per clip.
    app->log()->clear();
    press_and_wait(*app, app->btn_build());
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    const size_t kept = kept_segments(*app, shown);
    EXPECT_EQ(ok_lines(app->log()->toPlainText()), kept);
    const std::optional<double> built = media::ffprobe_duration(dir.file("best.mp4"));
    ASSERT_TRUE(built.has_value());
    EXPECT_NEAR(*built, estimate, 0.04 * static_cast<double>(kept) + 0.03);
    EXPECT_TRUE(app->job_bar()->text().startsWith("Saved best.mp4 — "))
        << app->job_bar()->text().toStdString();

    // A measurement setting of another value: the strip says so, and Build refuses.
    QLineEdit* step = number_edit("audio_step");
    ASSERT_NE(step, nullptr);
    type_into(step, "0.5");
    wait_until([&] { return app->timeline_strip()->view().stale; }, 2000);
    EXPECT_STREQ(core::stale_key(app->timeline_strip()->view()), "strip_stale");
    QTest::mouseClick(app->btn_build(), Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{i18n::tr("err_analyze_again")});
    EXPECT_FALSE(app->job_running());
    // Without an Analyze button in sight, the mark says what the one-click run will do.
    app->params().set_bool("show_advanced", false);
    wait_until([&] { return app->timeline_strip()->view().basic; }, 2000);
    EXPECT_STREQ(core::stale_key(app->timeline_strip()->view()), "strip_stale_basic");
    for (const char* lang : {"en", "fr"}) {
        i18n::set_lang(lang);
        app->_refresh_i18n();
        brelvik::testing::settle_layout(app.get());
        save_picture(*app, std::string("window_plan_stale_basic_") + lang);
    }
}

TEST_F(PlanShown, the_output_follows_a_new_input_and_an_existing_one_is_replaced_when_asked) {
    int asked = 0;
    bool replace = false;
    std::string question;
    app->set_replace_question([&](QWidget*, const QString&, const QString& text) {
        ++asked;
        question = text.toStdString();
        return replace;
    });
    const std::string first = dir.file("first.mp4");
    const std::string second = dir.file("second.mp4");
    fs::copy_file(s_short, first);
    fs::copy_file(s_short, second);

    type_into(app->ent_input(), first);
    EXPECT_EQ(app->output_file().toStdString(), dir.file("first_smart.mp4"));
    app->params().set_bool("show_advanced", false);
    press_and_wait(*app, app->btn_basic_run());
    ASSERT_TRUE(fs::exists(dir.file("first_smart.mp4")));
    EXPECT_EQ(asked, 0);  // nothing stood there

    // Another input: the filled-in output follows it, so the first highlight stays.
    type_into(app->ent_input(), second);
    EXPECT_EQ(app->output_file().toStdString(), dir.file("second_smart.mp4"));
    const std::string first_highlight = read_file(dir.file("first_smart.mp4"));
    press_and_wait(*app, app->btn_basic_run());
    EXPECT_EQ(read_file(dir.file("first_smart.mp4")), first_highlight);
    ASSERT_TRUE(fs::exists(dir.file("second_smart.mp4")));

    // Running again onto an existing output asks first, once for the whole one-click run.
    fs::resize_file(dir.file("second_smart.mp4"), 10);
    bool analysed = false;
    app->set_analyze_job([&](App& a) {
        analysed = true;
        a.bridge().call([&] { a.finish_analysis(false, Failure{}); });
    });
    QTest::mouseClick(app->btn_basic_run(), Qt::LeftButton);
    EXPECT_EQ(asked, 1);
    EXPECT_NE(question.find(dir.file("second_smart.mp4")), std::string::npos) << question;
    EXPECT_FALSE(analysed);
    EXPECT_FALSE(app->job_running());
    EXPECT_EQ(fs::file_size(dir.file("second_smart.mp4")), 10u);

    app->set_analyze_job(run_window_analysis);
    replace = true;
    press_and_wait(*app, app->btn_basic_run());
    EXPECT_EQ(asked, 2);
    EXPECT_GT(fs::file_size(dir.file("second_smart.mp4")), 1000u);

    // Build asks too; a chosen output is kept whatever the input becomes.
    app->params().set_bool("show_advanced", true);
    brelvik::testing::settle_layout(app.get());
    replace = false;
    const auto before = fs::last_write_time(dir.file("second_smart.mp4"));
    QTest::mouseClick(app->btn_build(), Qt::LeftButton);
    EXPECT_EQ(asked, 3);
    EXPECT_FALSE(app->job_running());
    EXPECT_EQ(fs::last_write_time(dir.file("second_smart.mp4")), before);
    type_into(app->ent_output(), dir.file("mine.mp4"));
    type_into(app->ent_input(), first);
    EXPECT_EQ(app->output_file().toStdString(), dir.file("mine.mp4"));
}

#ifndef _WIN32
TEST_F(PlanShown, a_window_destroyed_under_the_program_ends_it_and_its_job) {
    // The window's native window destroyed by someone else (a forced close) sends no close
    // event; the program must still stop its job, clean up and exit. The child process starts
    // afresh (a forked copy of a window that has painted would inherit a stalled thread pool).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path scratch = dir.path() / "smart_lost";
    const fs::path partial = dir.path() / ".best.partial-lost.mp4";
    auto lose_the_window_during_a_build = [&] {
        install_exit_cleanup();
        std::atomic<bool> registered{false};
        app->set_build_job([&](App&) {
            media::ScratchRegistration folder(scratch.string());
            media::ScratchRegistration file(partial.string());
            registered = true;
            for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
        fs::create_directories(scratch);
        brelvik::testing::write_file(partial, "half a file");
        app->set_input_file(QString::fromStdString(s_short));
        app->set_output_file(QString::fromStdString(dir.file("best.mp4")));
        brelvik::testing::adopt_plan(*app, Timeline{{0.0, 2.0, SegmentClass::H, false}});
        app->build();
        wait_until([&] { return registered.load(); });
        const auto window = static_cast<xcb_window_t>(app->winId());
        QTimer::singleShot(100, [window] {
            // What the X server tells the window's own client when the window is destroyed.
            xcb_destroy_notify_event_t gone{};
            gone.response_type = XCB_DESTROY_NOTIFY;
            gone.event = window;
            gone.window = window;
            qintptr result = 0;
            QAbstractEventDispatcher::instance()->filterNativeEvent("xcb_generic_event_t", &gone,
                                                                    &result);
        });
        QTimer::singleShot(15000, [] { std::_Exit(3); });  // the window's loss went unnoticed
        run_window(*app);
        std::_Exit(4);  // returned although a job runs
    };
    EXPECT_EXIT(lose_the_window_during_a_build(), ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(PlanShown, closing_the_window_while_the_build_probes_leaves_no_unfinished_file) {
    // The real build, closed the moment it starts probing the recording's picture (the job then
    // goes on for a moment while the program ends): nothing it made may stay behind.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const fs::path out_dir = dir.path() / "out";
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directories(out_dir);
    fs::create_directories(tmp);
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto close_during_the_probe = [&] {
            setenv("TMPDIR", tmp.c_str(), 1);
            install_exit_cleanup();
            app->set_question([](QWidget*, const QString&, const QString&) { return true; });
            app->params().set_bool("fast_mode", true);
            app->params().set_bool("copy_unchanged", true);
            app->set_input_file(QString::fromStdString(s_long));
            app->set_output_file(QString::fromStdString((out_dir / "best.mp4").string()));
            brelvik::testing::adopt_plan(*app, Timeline{{0.0, 10.0, SegmentClass::H, false},
                                                        {10.0, 30.0, SegmentClass::L, false}});
            App* window = app.get();
            media::watch_starts([window](const std::vector<std::string>& args) {
                for (const std::string& a : args) {
                    if (a.find("stream=codec_name") != std::string::npos)
                        QMetaObject::invokeMethod(window, [window] { window->close(); });
                }
            });
            QTimer::singleShot(0, [window] { window->build(); });
            QTimer::singleShot(60000, [] { std::_Exit(3); });  // the close went unnoticed
            std::_Exit(run_window(*app));
        };
        EXPECT_EXIT(close_during_the_probe(), ::testing::ExitedWithCode(0), "");
        for (const auto& e : fs::directory_iterator(out_dir))
            ADD_FAILURE() << attempt << ": left " << e.path().filename();
        for (const auto& e : fs::directory_iterator(tmp))
            ADD_FAILURE() << attempt << ": left " << e.path().filename();
    }
}
#endif

TEST_F(PlanShown, analysing_again_with_nothing_changed_gives_the_same_plan) {
    // A two-and-a-half-minute recording fitted to one minute: the fit writes its percentages
    // into the fields, and the next Analyze must not start from them.
    const std::string recording = dir.file("two minutes.mp4");
    make_recording(recording, 150);
    type_into(app->ent_input(), recording);
    type_into(app->ent_output(), dir.file("best.mp4"));
    QLineEdit* target = number_edit("target_min");
    ASSERT_NE(target, nullptr);
    type_into(target, "1");
    ASSERT_TRUE(app->params().boolean("auto_fit"));
    std::vector<std::string> exports;
    std::vector<std::pair<long long, long long>> percentages;
    for (int run = 0; run < 3; ++run) {
        press_and_wait(*app, app->btn_analyze());
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        export_to = dir.file("cut" + std::to_string(run) + ".otio");
        QTest::mouseClick(app->btn_export(), Qt::LeftButton);
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        exports.push_back(read_file(export_to));
        percentages.emplace_back(app->params().integer("hi_top_pct"),
                                 app->params().integer("mid_top_pct"));
    }
    EXPECT_FALSE(exports.front().empty());
    for (int run = 1; run < 3; ++run) {
        EXPECT_EQ(exports[run], exports.front()) << run;
        EXPECT_EQ(percentages[run], percentages.front()) << run;
    }
    // A value the user types is a new start; the fit's choice is still the closest to the target.
    const double fitted = shown_plan().estimate;
    type_into(number_edit("hi_top_pct"), "45");
    press_and_wait(*app, app->btn_analyze());
    EXPECT_NEAR(shown_plan().estimate, fitted, 1e-6);
}

TEST_F(PlanShown, after_a_run_the_strip_is_in_view_and_show_advanced_shows_the_panel) {
    // The window's first size on small screens and large scales, never wider than the screen.
    struct Size {
        int w, h;
        const char* name;
    };
    const Size sizes[] = {{1160, 677, "1160x677"}, {1024, 768, "1024x768"}, {683, 512, "150pc"}};
    for (const Size& size : sizes) {
        auto window = make_app();
        window->params().set_text("preset_enc", "ultrafast");
        window->params().set_bool("show_advanced", false);
        window->show();
        // The first size fits the screen's room; then the size under test.
        window->_autosize_initial();
        EXPECT_LE(window->width(), window->screen()->availableGeometry().width());
        EXPECT_LE(window->height(), window->screen()->availableGeometry().height());
        window->resize(size.w, size.h);
        type_into(window->ent_input(), s_short);
        type_into(window->ent_output(), dir.file(std::string("run_") + size.name + ".mp4"));
        press_and_wait(*window, window->btn_basic_run());
        ASSERT_TRUE(boxes.empty()) << boxes.front();
        QWidget* view = window->scroll()->viewport();
        auto in_view = [&](QWidget* part) {
            const QRect r(part->mapTo(view, QPoint(0, 0)), part->size());
            return r.top() >= 0 && (r.bottom() < view->height() || r.top() <= 16);
        };
        ASSERT_TRUE(wait_until([&] { return in_view(window->timeline_strip()); }, 2000))
            << size.name;
        EXPECT_TRUE(window->job_bar()->isVisible());
        for (const char* lang : {"en", "de"}) {
            window->cb_lang()->setCurrentIndex(window->cb_lang()->findData(lang));
            window->_on_lang_change();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            save_picture(*window, std::string("after_run_") + size.name + "_" + lang);
        }
        QCheckBox* advanced = nullptr;
        for (auto* box : window->page()->findChildren<QCheckBox*>())
            if (box->text().toStdString() == i18n::tr("lbl_show_advanced")) advanced = box;
        ASSERT_NE(advanced, nullptr);
        QTest::mouseClick(advanced, Qt::LeftButton);
        ASSERT_TRUE(window->params().boolean("show_advanced"));
        EXPECT_TRUE(wait_until([&] { return in_view(window->adv_container()); }, 2000))
            << size.name;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        save_picture(*window, std::string("show_advanced_") + size.name + "_de");
        // The page fits the window's width: nothing to scroll sideways.
        EXPECT_FALSE(window->scroll()->horizontalScrollBar()->isVisible()) << size.name;
        // No drop-down cuts its German labels.
        for (auto* c : window->adv_container()->findChildren<QComboBox*>())
            EXPECT_GE(c->width(), c->sizeHint().width())
                << size.name << " " << c->currentText().toStdString();
        window->cb_lang()->setCurrentIndex(window->cb_lang()->findData("en"));
        window->_on_lang_change();
    }
}
