// The job bar, Escape and Stop, the announced endings, and getting a file in by a drop or by
// typing: the real window offscreen, with real jobs where the ending matters.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>

#include "gui/app.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "model/parameters.h"
#include "support/media_gen.h"
#include "support/qt_app.h"
#include "support/scratch.h"
#include "support/window_plan.h"
#include "support/window_test.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::gui;
using brelvik::testing::qapp;
using brelvik::testing::ScratchDir;
using brelvik::testing::wait_until;

namespace {

// Drives the window with synthetic drops, keys and clicks, and checks what the job bar and the
// file fields then say. Tests build the window through the fixture, whose opener records each path
// in a list instead of launching a program and reports success or failure as a flag tells it.
// Where a job runs, it does so beside the test's thread, so a test first waits for a sign that it
// has ended and only then reads the final text.
class JobBarTest : public brelvik::testing::WindowTest {
  protected:
    // The opener captures the fixture itself, so a window made here must not outlive the test that
    // holds it.
    std::unique_ptr<App> make_app() {
        auto app = WindowTest::make_app();
        app->set_opener([this](const QString& p) {
            opened.push_back(p.toStdString());
            return desktop_opens;
        });
        return app;
    }
    // Paths in the order they were asked for. A path is added before the result is returned, so
    // failed attempts are listed too.
    std::vector<std::string> opened;
    // Read at each call, so a test can change the outcome after the window has been built.
    bool desktop_opens = true;
};

// Sends a drag and a drop of `mime` to the window; tells whether the drag was accepted.
bool drop(App& app, QMimeData& mime) {
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app, &enter);
    // A refused drag ends here: Qt sends no drop to a widget that did not accept the drag, so
    // false can come from either stage.
    if (!enter.isAccepted()) return false;
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&app, &dropped);
    return dropped.isAccepted();
}

}  // namespace

TEST_F(JobBarTest, a_dropped_local_file_becomes_the_input_and_anything_else_is_refused) {
    auto app = make_app();
    QMimeData web;
    web.setUrls({QUrl("https://example.com/match.mp4")});
    EXPECT_FALSE(drop(*app, web));
    QMimeData two;
    // Both files are local, so here it is their number that must lead to the refusal.
    two.setUrls({QUrl::fromLocalFile("/tmp/a.mp4"), QUrl::fromLocalFile("/tmp/b.mp4")});
    EXPECT_FALSE(drop(*app, two));
    EXPECT_TRUE(app->input_file().isEmpty());

    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("my match.mkv")))});
    EXPECT_TRUE(drop(*app, file));
    EXPECT_EQ(app->input_file().toStdString(), dir.file("my match.mkv"));
    // The name is built from the input's stem: "my match.mkv" gives "my match_smart.mp4", with the
    // space kept and the extension replaced.
    EXPECT_EQ(app->output_file().toStdString(), dir.file("my match_smart.mp4"));
    // The output the window filled in follows a later drop; one the user typed stays.
    QMimeData other;
    other.setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.file("second.mp4")))});
    EXPECT_TRUE(drop(*app, other));
    EXPECT_EQ(app->output_file().toStdString(), dir.file("second_smart.mp4"));
    // A single typed character is enough to make the output the user's own. The third drop would
    // otherwise turn it back into "my match_smart.mp4".
    QTest::keyClicks(app->ent_output(), "x");
    EXPECT_EQ(app->output_file().toStdString(), dir.file("second_smart.mp4x"));
    EXPECT_TRUE(drop(*app, file));
    EXPECT_EQ(app->output_file().toStdString(), dir.file("second_smart.mp4x"));
}

TEST_F(JobBarTest, a_typed_input_fills_the_output_until_the_user_types_one) {
    auto app = make_app();
    app->show();
    app->ent_input()->setFocus();
    QTest::keyClicks(app->ent_input(), QString::fromStdString(dir.file("typed.mov")));
    EXPECT_EQ(app->output_file().toStdString(), dir.file("typed_smart.mp4"));
    QTest::keyClicks(app->ent_input(), "x");
    EXPECT_EQ(app->output_file().toStdString(), dir.file("typed_smart.mp4"));  // "typed.movx"
    // Cleared first, because the keys would otherwise be added to the name the window had filled
    // in.
    app->ent_output()->clear();
    QTest::keyClicks(app->ent_output(), "mine.mp4");
    app->ent_input()->clear();
    QTest::keyClicks(app->ent_input(), QString::fromStdString(dir.file("other.mov")));
    EXPECT_EQ(app->output_file(), "mine.mp4");
}

TEST_F(JobBarTest, escape_asks_and_stop_in_the_bar_stops) {
    const std::string video = dir.file("clip.mp4");
    brelvik::testing::make_clip(video, 1.0);
    // Each way of stopping gets a new window and a new job. In the second pass the answer stays
    // "no", so the job can end only if the Stop button works without a yes.
    for (const bool by_escape : {true, false}) {
        auto app = make_app();
        int asked = 0;
        bool answer = false;
        app->set_question([&](QWidget*, const QString&, const QString& text) {
            ++asked;
            EXPECT_EQ(text, "Stop the running job?");
            return answer;
        });
        std::atomic<bool> ended{false};
        app->set_analyze_job([&](App& a) {
            while (!a.jobs().stop_requested()) QThread::msleep(5);
            a.bridge().call([&] { a.finish_analysis(false, Failure{}); });
            ended = true;
        });
        app->set_input_file(QString::fromStdString(video));
        app->analyze();
        // The window is never shown in this test, so isVisible() would be false. isVisibleTo()
        // tells whether the bar would appear if the window did.
        ASSERT_TRUE(app->job_bar()->isVisibleTo(app.get()));
        EXPECT_EQ(app->job_bar()->text().left(9), "Analyzing");
        if (by_escape) {
            QTest::keyClick(app.get(), Qt::Key_Escape);  // answered "no": the job goes on
            EXPECT_EQ(asked, 1);
            EXPECT_FALSE(app->jobs().stop_requested());
            // The question handler holds this variable by reference, so the next Escape is
            // answered "yes".
            answer = true;
            QTest::keyClick(app.get(), Qt::Key_Escape);
        } else {
            app->job_bar()->stop_button()->click();
        }
        ASSERT_TRUE(wait_until([&] { return ended.load(); }));
        qapp().processEvents();
        EXPECT_EQ(app->job_bar()->text(), "Stopped");
        EXPECT_TRUE(app->btn_analyze()->isEnabled());
    }
}

TEST_F(JobBarTest, a_finished_run_is_announced_with_play_and_a_failed_one_in_plain_words) {
    const std::string video = dir.file("short.mp4");
    brelvik::testing::make_clip(video, 4.0);
    auto app = make_app();
    app->params().set_text("preset_enc", "ultrafast");
    app->set_input_file(QString::fromStdString(video));
    app->set_output_file(QString::fromStdString(dir.file("best.mp4")));
    app->run_basic();
    EXPECT_TRUE(app->job_bar()->text().startsWith("Analyzing"));
    EXPECT_TRUE(app->job_bar()->text().contains("1/2")) << app->job_bar()->text().toStdString();
    // The file alone is not enough, since it can exist while it is still being written. The
    // enabled button shows that the job is over as well.
    ASSERT_TRUE(wait_until(
        [&] { return fs::exists(dir.file("best.mp4")) && app->btn_analyze()->isEnabled(); },
        60000));
    qapp().processEvents();
    // rfind(..., 0) == 0 is a "starts with" test. The last digit of the kept length is left open,
    // so 0:00 to 0:09 all match; the source length is fixed at 0:04 by the 4.0 clip.
    EXPECT_EQ(app->job_bar()->text().toStdString().rfind("Saved best.mp4 — 0:0", 0), 0u)
        << app->job_bar()->text().toStdString();
    EXPECT_TRUE(app->job_bar()->text().endsWith("from 0:04"));
    EXPECT_FALSE(app->job_bar()->play_button()->isHidden());
    app->job_bar()->play_button()->click();
    app->job_bar()->folder_button()->click();
    // Play hands over the file and the other button the folder that holds it, in the order of the
    // clicks.
    EXPECT_EQ(opened, (std::vector<std::string>{dir.file("best.mp4"), dir.path().string()}));
    EXPECT_TRUE(boxes.empty());  // nothing pops up on success
    QDir().mkpath(QDir::currentPath() + "/pictures");
    app->resize(1024, 768);
    app->show();
    brelvik::testing::wait_until([&] { return app->first_sized(); });
    brelvik::testing::settle_layout(app.get());
    app->grab().save(QDir::currentPath() + "/pictures/window_job_bar_saved_en.png");

    // A raw H.264 stream has no container to state its length, so it holds real pictures and still
    // makes the analysis fail on the duration.
    const std::string raw = dir.file("raw.h264");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-c:v", "libx264", "-f", "h264", raw});
    app->set_input_file(QString::fromStdString(raw));
    app->analyze();
    ASSERT_TRUE(wait_until([&] { return app->btn_analyze()->isEnabled(); }));
    qapp().processEvents();
    EXPECT_EQ(app->job_bar()->text(),
              "The analysis failed: Duration could not be read. Check that the file is a video "
              "recording you can play, then try again.");
    // Play was on show after the successful run above, so this also proves that a failure takes it
    // away again.
    EXPECT_TRUE(app->job_bar()->play_button()->isHidden());
}

TEST_F(JobBarTest, a_focused_button_takes_enter) {
    auto app = make_app();
    app->show();
    // No input is set, so the message about choosing a video is the proof that Return pressed the
    // button.
    QTest::keyClick(app->btn_analyze(), Qt::Key_Return);
    EXPECT_EQ(boxes, (std::vector<std::string>{"Please choose a video."}));
}

TEST_F(JobBarTest, every_parameter_explains_itself_in_the_current_language) {
    auto app = make_app();
    // The expected texts come from the catalogue in the language now set; `lang` serves only to
    // label failures.
    auto check = [&](const std::string& lang) {
        for (const core::ParamInfo& info : core::parameter_table()) {
            if (info.help.empty()) continue;
            int with_tip = 0;
            for (QWidget* w : app->page()->findChildren<QWidget*>()) {
                if (w->property("param").toString().toStdString() != info.name) continue;
                // The tip has to begin with the help text and may go on after it.
                EXPECT_EQ(w->toolTip().toStdString().rfind(i18n::tr(info.help), 0), 0u)
                    << lang << " " << info.name;
                ++with_tip;
            }
            // Number fields and code drop-downs have a caption beside them that explains too.
            const bool captioned = info.control == core::ControlKind::Spin || !info.codes.empty();
            // A number field needs the tip on itself and on its caption, so at least 2; a control
            // without a caption needs 1. A parameter with no control at all fails here too.
            EXPECT_GE(with_tip, captioned ? 2 : 1) << lang << " " << info.name;
        }
        for (int i = 0; i < app->cb_preset()->count(); ++i) {
            EXPECT_FALSE(app->cb_preset()->itemData(i, Qt::ToolTipRole).toString().isEmpty())
                << lang << " " << i;
        }
    };
    check("en");
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("fr"));
    app->_on_lang_change();
    check("fr");
    // The loop above accepts any tip that is not empty, even one left in English, so one is
    // compared with its French wording.
    EXPECT_EQ(app->cb_preset()->itemData(3, Qt::ToolTipRole).toString(),
              QString::fromUtf8("Ne garde que les temps forts et la parole ; le reste est coupé."));
}

TEST_F(JobBarTest, the_join_has_its_own_progress_and_time_left) {
    // Big enough pictures, a slow preset and one core for the join, so that it takes the few
    // seconds the time left needs on any machine.
    const std::string video = dir.file("join.mp4");
    const std::string real = media::FFMPEG;
    const std::string one_core = dir.file("ffmpeg-one-core");
    {
        // The inner block closes the script before it is run; its text might otherwise still sit
        // in the stream's buffer.
        std::ofstream script(one_core);
        // The arguments are padded with spaces so that "concat" matches as a whole word in any
        // position. Only such calls are pinned, to the first core this process may use: an allowed
        // list of "2-5,8" gives 2. A fixed core 0 could be forbidden. With exec, ffmpeg replaces
        // the shell and keeps its process id.
        script << "#!/bin/sh\n"
                  "case \" $* \" in *\" concat \"*)\n"
                  "  cpu=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\\([0-9]*\\).*/\\1/p' "
                  "/proc/self/status)\n"
                  "  exec taskset -c \"$cpu\" '"
               << real << "' \"$@\" ;;\nesac\nexec '" << real << "' \"$@\"\n";
    }
    fs::permissions(one_core, fs::perms::owner_all);
    media::FFMPEG = one_core;
    // The destructor also runs when an ASSERT leaves the test early, so later tests in this
    // process get the real tool back.
    struct Restore {
        std::string tool;
        ~Restore() { media::FFMPEG = tool; }
    } restore{real};
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=960x540:r=25:d=16", "-f",
                                   "lavfi", "-i", "sine=f=500:d=16", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-shortest", video});
    auto app = make_app();
    app->params().set_text("preset_enc", "medium");
    app->set_input_file(QString::fromStdString(video));
    app->set_output_file(QString::fromStdString(dir.file("joined.mp4")));
    // The plan is handed over directly, so build() can start without an analysis. Its parts cover
    // the whole 16 seconds without a gap.
    brelvik::testing::adopt_plan(*app, Timeline{{0.0, 4.0, SegmentClass::H, false},
                                                {4.0, 8.0, SegmentClass::L, false},
                                                {8.0, 16.0, SegmentClass::H, false}});
    app->build();
    // What the bar says while the clips are joined, as the user would see it.
    std::vector<QString> joining;
    // The condition also does the sampling: each poll notes the bar's text if it differs from the
    // last one noted, until no job is running.
    ASSERT_TRUE(wait_until(
        [&] {
            const QString text = app->job_bar()->text();
            if (text.startsWith("Joining") && (joining.empty() || joining.back() != text))
                joining.push_back(text);
            return !app->job_running();
        },
        120000));
    ASSERT_TRUE(fs::exists(dir.file("joined.mp4")));
    ASSERT_FALSE(joining.empty());
    std::set<QString> percentages;
    bool time_left = false;
    // Taken by reference, so that the address comparison below picks out the last entry itself and
    // not an equal text.
    for (const QString& text : joining) {
        const QString pct = text.section(' ', 1, 1);
        // 100 % only once the encoder has written the planned length, at the very end.
        if (&text != &joining.back()) {
            EXPECT_LT(pct.toInt(), 100) << text.toStdString();
        }
        percentages.insert(pct);
        time_left = time_left || text.contains("left");
    }
    // Two different values show that the progress moves during the join and does not merely appear
    // once.
    EXPECT_GE(percentages.size(), 2u) << joining.front().toStdString();
    EXPECT_TRUE(time_left) << joining.back().toStdString();
}

TEST_F(JobBarTest, a_desktop_that_cannot_open_the_file_is_named_with_the_path_in_any_language) {
    auto app = make_app();
    const QString file = QString::fromStdString(dir.file("best.mp4"));
    // No job runs and the file need not exist: the bar is given 30 and 600 seconds directly, which
    // it shows as 0:30 and 10:00.
    app->job_bar()->saved(file, 30.0, 600.0);
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("de"));
    app->_on_lang_change();
    EXPECT_EQ(app->job_bar()->text(), QString::fromUtf8("Gespeichert: best.mp4 — 0:30 aus 10:00"));
    desktop_opens = false;
    app->job_bar()->play_button()->click();
    EXPECT_EQ(app->job_bar()->text().toStdString(),
              i18n::tr("bar_open_failed", {{"path", dir.file("best.mp4")}}));
    app->job_bar()->folder_button()->click();
    // The second failure replaces the first message, so the text now names the folder and not the
    // file.
    EXPECT_TRUE(app->job_bar()->text().endsWith(QString::fromStdString(dir.path().string())));
    EXPECT_FALSE(app->job_bar()->play_button()->isHidden());  // still there to try again
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("en"));
    app->_on_lang_change();
    // A failure message is also put into the new language while it is on show, and keeps the path
    // of the latest attempt.
    EXPECT_EQ(app->job_bar()->text().toStdString(),
              "No program on this desktop could open it; it is here: " + dir.path().string());
    EXPECT_EQ(opened, (std::vector<std::string>{dir.file("best.mp4"), dir.path().string()}));
}
