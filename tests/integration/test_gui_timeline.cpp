// The timeline strip: hidden before the first analysis, shown after it; live re-planning from the
// kept series without any tool; the out-of-date mark; pictures in two languages and widths.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "gui/app.h"
#include "gui/style.h"
#include "i18n/catalogue.h"
#include "picture/timeline_picture.h"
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

// Runs a real analysis of one generated recording and then watches how the strip responds to
// changed settings, to the pointer and to the export button. SetUp opens a window on that
// recording, analyse() fills the job's timeline and the strip's plan, and the tests compare the
// strip's view with later ones. Re-planning happens some time after a setting changes, so the
// tests wait for the view to change before they judge it. A Starts counter created after the
// analysis shows whether a later step launched a tool.
class TimelineStripTest : public brelvik::testing::WindowTest {
  protected:
    // Twenty seconds of moving pattern are joined to twenty of plain grey, which puts the single
    // hard cut at 20 s. The tone is switched on by gt(mod(t,9),6), the last three seconds of each
    // nine: 6 to 9, 15 to 18, 24 to 27 and 33 to 36 s. Picture and sound thus both have busy and
    // quiet stretches.
    static void SetUpTestSuite() {
        s_video = recordings().file("strip.mp4");
        brelvik::testing::ffmpeg_make(
            {"-f", "lavfi", "-i",
             "testsrc2=s=160x120:r=10:d=20[a];color=c=gray:s=160x120:r=10:d=20[b];"
             "[a][b]concat=n=2,format=yuv420p",
             "-f", "lavfi", "-i", "aevalsrc='0.6*sin(2*PI*700*t)*gt(mod(t,9),6)':s=8000:d=40",
             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", s_video});
    }

    void SetUp() override {
        // The base SetUp goes first, as the window and the paths below build on what it prepares.
        WindowTest::SetUp();
        app = make_app();
        // A build started in these tests renders nothing: the job just reports its own end through
        // the bridge, so that the window leaves the running state.
        app->set_build_job([](App& a) { a.bridge().call([&] { a.end_build_job(); }); });
        app->set_input_file(QString::fromStdString(s_video));
        app->set_output_file(QString::fromStdString(dir.file("out.mp4")));
    }

    // Waits for the job and then for the layout, so that callers can use the strip's geometry
    // straight away. A failed ASSERT here returns from this helper but does not end the calling
    // test.
    void analyse() {
        app->analyze();
        ASSERT_TRUE(wait_until([&] { return !app->job_running(); }, 60000));
        brelvik::testing::settle_layout(app.get());
    }

    QString lengths() const { return app->timeline_strip()->lengths_label()->text(); }
    // The recording's frame at a moment, as ffmpeg decodes it.
    QImage frame_at(double t) const {
        // The moment is part of the name, so pictures of different moments do not overwrite each
        // other.
        const std::string png = dir.file("frame_" + std::to_string(t) + ".png");
        // With -ss ahead of -i ffmpeg seeks in the input first, and -frames:v 1 stops it after a
        // single picture.
        brelvik::testing::ffmpeg_make(
            {"-ss", std::to_string(t), "-i", s_video, "-frames:v", "1", png});
        return QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
    }
    // Peak signal-to-noise ratio of two pictures of one size, in dB over the three colours.
    static double psnr(const QImage& a, const QImage& b) {
        // Pictures that cannot be compared get 0 dB, the score of a very poor match, and the pixel
        // loop never reads outside the smaller one.
        if (a.size() != b.size() || a.isNull()) return 0.0;
        const QImage x = a.convertToFormat(QImage::Format_RGB32);
        double sum = 0.0;
        for (int y = 0; y < x.height(); ++y) {
            for (int i = 0; i < x.width(); ++i) {
                const QRgb p = x.pixel(i, y), q = b.pixel(i, y);
                // The differences are signed ints, so a darker second pixel does not wrap around
                // before squaring.
                for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                    sum += static_cast<double>(d * d);
            }
        }
        // The sum covers three colours per pixel, hence the 3. A mean squared error of 65.025
        // gives 65025 / 65.025 = 1000, which is 30 dB.
        const double mse = sum / (3.0 * x.width() * x.height());
        // Identical pictures have no error and would divide by zero, so they get a fixed 99 dB.
        return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }

    static std::string s_video;
    std::unique_ptr<App> app;
};
std::string TimelineStripTest::s_video;

}  // namespace

TEST_F(TimelineStripTest, appears_after_an_analysis_and_follows_the_settings_without_a_tool) {
    app->show();
    brelvik::testing::wait_until([&] { return app->first_sized(); });
    brelvik::testing::settle_layout(app.get());
    EXPECT_FALSE(app->timeline_strip()->isVisible());
    analyse();
    ASSERT_TRUE(app->timeline_strip()->isVisible());
    // The label starts with the recording's own length, 40 s, and the estimated output length
    // follows the arrow.
    EXPECT_TRUE(lengths().startsWith("0:40 → ")) << lengths().toStdString();
    // The totals, each behind its colour's square.
    const QString legend = app->timeline_strip()->totals_label()->text();
    // The label holds rich text, so each part is escaped in the same way before it is searched
    // for.
    for (const core::TotalPart& part : core::totals(app->timeline_strip()->view())) {
        EXPECT_TRUE(legend.contains(QString::fromStdString(part.text).toHtmlEscaped()))
            << legend.toStdString();
    }
    // &#9632; is the filled square; one stands before each of the four totals.
    EXPECT_EQ(legend.count("&#9632;"), 4);
    ASSERT_NE(app->timeline_strip()->view().plan, nullptr);
    // Right after an analysis the strip and the job must hold the same timeline. They part later,
    // when a re-plan changes the strip alone.
    EXPECT_EQ(app->timeline_strip()->view().plan->timeline, *app->jobs().timeline());
    EXPECT_FALSE(app->timeline_strip()->view().stale);

    // The Action level changes the speeds and the scene threshold: the estimate follows at once,
    // no tool runs, nothing is out of date, and the model's percentages stay as the analysis
    // left them.
    brelvik::testing::Starts starts;
    const QString before = lengths();
    const long long hi = app->params().integer("hi_top_pct");
    const Timeline analysed = *app->jobs().timeline();
    app->slider()->setValue(5);
    // The result of the wait is not used: on a timeout the check below fails and prints the text
    // that was there.
    wait_until([&] { return lengths() != before; }, 2000);
    EXPECT_NE(lengths(), before);
    EXPECT_FALSE(app->timeline_strip()->view().stale);
    app->slider()->setValue(1);
    wait_until([&] { return lengths() != before; }, 2000);
    EXPECT_NE(lengths(), before);
    // Level 3 is where the window started. Getting the same text back shows that a re-plan depends
    // on the current settings and carries nothing over from levels 5 and 1.
    app->slider()->setValue(3);
    wait_until([&] { return lengths() == before; }, 2000);
    EXPECT_EQ(lengths(), before);
    EXPECT_FALSE(app->timeline_strip()->view().stale);

    // A setting of the plan alone: a new estimate, nothing out of date.
    app->params().set_bool("auto_fit", false);
    // The estimate without the fit is read once the layout has settled and serves as the new
    // reference, so the next difference comes from the speeds alone.
    brelvik::testing::settle_layout(app.get());
    const QString plain = lengths();
    app->params().set_number("speed_m", app->params().real("speed_m") * 4.0);
    app->params().set_number("speed_l", app->params().real("speed_l") * 4.0);
    wait_until([&] { return lengths() != plain; }, 2000);
    EXPECT_NE(lengths(), plain);
    EXPECT_FALSE(app->timeline_strip()->view().stale);
    EXPECT_EQ(starts.count(), 0u);
    // A re-plan must not write its percentages back to the model, or each change would start from
    // the result of the one before.
    EXPECT_EQ(app->params().integer("hi_top_pct"), hi);
    EXPECT_EQ(*app->jobs().timeline(), analysed);  // Build still renders the analysed timeline

    // A measurement setting or another input puts the strip out of date; going back clears it.
    app->params().set_number("audio_step", 0.5);
    wait_until([&] { return app->timeline_strip()->view().stale; }, 2000);
    EXPECT_TRUE(app->timeline_strip()->view().stale);
    app->params().set_number("audio_step", 0.25);
    wait_until([&] { return !app->timeline_strip()->view().stale; }, 2000);
    EXPECT_FALSE(app->timeline_strip()->view().stale);
    // This file is never created: a different input path is enough to make the strip out of date,
    // and nothing has to open it.
    app->set_input_file(QString::fromStdString(dir.file("other.mp4")));
    wait_until([&] { return app->timeline_strip()->view().stale; }, 2000);
    EXPECT_TRUE(app->timeline_strip()->view().stale);
    EXPECT_EQ(starts.count(), 0u);
}

TEST_F(TimelineStripTest, a_new_scene_threshold_plans_again_from_the_kept_scores) {
    // Switched off before the analysis, so that the first plan and the later ones are made under
    // the same rule and differ by the threshold alone.
    app->params().set_bool("auto_fit", false);
    analyse();
    ASSERT_NE(app->timeline_strip()->view().plan, nullptr);
    // A copy, not a reference, because the re-plan replaces the windows this is compared with.
    const std::vector<ScoreWindow> analysed = app->timeline_strip()->view().plan->windows;
    // The recording's one cut (where the pattern turns grey) scores about 0.47: above the
    // default threshold, below 0.5.
    brelvik::testing::Starts starts;
    QElapsedTimer clock;
    clock.start();
    app->params().set_number("scene_thresh", 0.5);
    ASSERT_TRUE(
        wait_until([&] { return app->timeline_strip()->view().plan->windows != analysed; }, 2000));
    // The time runs from the changed setting to the new plan being seen, so it includes any delay
    // before the re-plan and the polling of the wait.
    const qint64 ms = clock.elapsed();
    EXPECT_FALSE(app->timeline_strip()->view().stale);
    EXPECT_EQ(starts.count(), 0u);
    // Only the window of the cut loses its scene part; every other scores as before.
    const std::vector<ScoreWindow>& now = app->timeline_strip()->view().plan->windows;
    // Both lists are read with one index below, so unequal sizes have to end the test here.
    ASSERT_EQ(now.size(), analysed.size());
    size_t changed = 0;
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i].score == analysed[i].score) continue;
        ++changed;
        // The changed window need not start exactly at the cut, but it must start within one
        // window length of 20 s.
        EXPECT_NEAR(now[i].start, 20.0, app->params().real("window_sec")) << i;
    }
    EXPECT_EQ(changed, 1u);
    // At 0.35 the cut's score of about 0.47 counts again, and the windows must equal the analysed
    // ones exactly, not just nearly.
    app->params().set_number("scene_thresh", 0.35);
    ASSERT_TRUE(
        wait_until([&] { return app->timeline_strip()->view().plan->windows == analysed; }, 2000));
    EXPECT_EQ(starts.count(), 0u);
    // The time is reported but not judged; the one limit on it is the timeout of the wait above.
    RecordProperty("replan_ms", static_cast<int>(ms));
    std::printf("re-planned for a new scene threshold in %lld ms\n", static_cast<long long>(ms));
}

TEST_F(TimelineStripTest, pictures_in_two_languages_and_widths) {
    const QString out = QDir::currentPath() + "/pictures";
    // Saving a picture does not create missing folders, so the folder is made first.
    QDir().mkpath(out);
    analyse();
    for (const char* lang : {"en", "de", "fr"}) {
        i18n::set_lang(lang);
        // Setting the language does not by itself change texts already on screen; this call writes
        // them again in the existing window.
        app->_refresh_i18n();
        for (const QSize size : {QSize(1160, 940), QSize(1024, 768)}) {
            app->show();
            app->resize(size);
            // A resize may take effect later, so the size is awaited before the layout is settled
            // and measured.
            wait_until([&] { return app->size() == size; }, 5000);
            brelvik::testing::settle_layout(app.get());
            QWidget* viewport = app->scroll()->viewport();
            // The casts give the braced list one element type, as it mixes QLabel and QWidget
            // pointers.
            for (QWidget* w : {static_cast<QWidget*>(app->timeline_strip()->lengths_label()),
                               static_cast<QWidget*>(app->timeline_strip()->totals_label()),
                               app->timeline_strip()->canvas()}) {
                // Measured in the viewport's coordinates, so a part that sticks out sideways and
                // would need scrolling shows up as a bad edge.
                const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
                EXPECT_GE(r.left(), 0) << lang;
                EXPECT_LE(r.right(), viewport->width()) << lang << " " << size.width();
                // A widget narrower than its minimum hint would have its text cut off, which can
                // happen in a language with longer words.
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << lang << " " << size.width();
            }
            app->grab().save(out +
                             QString("/window_timeline_%1_%2.png").arg(lang).arg(size.width()));
        }
    }
    // The stale mark over the strip.
    app->params().set_number("motion_fps", 3);
    wait_until([&] { return app->timeline_strip()->view().stale; }, 2000);
    app->timeline_strip()->grab().save(out + "/window_timeline_stale_fr.png");
    // The language applies to the whole process, so it is put back for the tests that run after
    // this one.
    i18n::set_lang("en");
}

// With a chat log the strip draws the chat's curve, peaking the viewers' delay before the burst,
// and the legend names it, in English and German.
TEST_F(TimelineStripTest, draws_the_chats_curve_with_its_legend) {
    const std::string log = dir.file("chat.csv");
    {
        std::ofstream out(log);
        out << "time,message\n";
        for (int k = 0; k < 60; ++k) out << 30.0 + 0.05 * k << ",KEKW\n";
        out << "5.0,hi\n";
    }
    app->params().set_text("chat_file", log);
    analyse();
    ASSERT_FALSE(app->timeline_strip()->view().measured->chat.empty());
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    for (const char* lang : {"en", "de"}) {
        i18n::set_lang(lang);
        app->_refresh_i18n();
        brelvik::testing::settle_layout(app.get());
        EXPECT_TRUE(app->timeline_strip()->totals_label()->text().contains(
            QString::fromStdString(i18n::tr("legend_chat"))))
            << lang;
        app->timeline_strip()->grab().save(out + QString("/window_strip_chat_%1.png").arg(lang));
    }
    i18n::set_lang("en");
    // The curve's highest point: its colour, over the moment 5 s before the burst (30-33 s).
    const QImage strip = app->timeline_strip()->canvas()->grab().toImage();
    int top_y = strip.height(), top_x = -1;
    for (int x = 0; x < strip.width(); ++x) {
        for (int y = 0; y < strip.height(); ++y) {
            const QColor c = strip.pixelColor(x, y);
            const QColor want = picture::CHAT_COLOUR;
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                        std::abs(c.blue() - want.blue()) <
                    60 &&
                y < top_y) {
                top_y = y;
                top_x = x;
            }
        }
    }
    ASSERT_GE(top_x, 0) << "no chat curve drawn";
    const double t = static_cast<double>(top_x) / strip.width() * 40.0;
    EXPECT_NEAR(t, 26.5, 3.0);
}

TEST_F(TimelineStripTest, pointing_at_the_strip_tells_the_moment_and_the_cache_switch_is_kept) {
    app->show();
    analyse();
    QWidget* canvas = app->timeline_strip()->canvas();
    QWidget* tip = app->timeline_strip()->moment_tip();
    // What the tip says and shows at a moment of the recording.
    const auto point_at = [&](double t) {
        // The strip leaves one pixel free on each side and spreads the 40 s over the rest. On a
        // canvas 802 pixels wide, 20 s falls on 1 + 0.5 * 800 = 401.
        const QPoint at(static_cast<int>(1.0 + t / 40.0 * (canvas->width() - 2.0)),
                        canvas->height() / 3);
        // Sending the tooltip event directly avoids the hover delay and does not depend on where
        // the real pointer is.
        QHelpEvent help(QEvent::ToolTip, at, canvas->mapToGlobal(at));
        QApplication::sendEvent(canvas, &help);
        EXPECT_TRUE(tip->isVisible());
        // The tip has more than one label: the last holds the text, while the picture is found by
        // its object name.
        const QString text = tip->findChildren<QLabel*>().back()->text();
        const QPixmap picture = tip->findChild<QLabel*>("moment_picture")->pixmap();
        return std::pair{text, picture.toImage()};
    };
    const auto [text, picture] = point_at(20.0);
    EXPECT_TRUE(text.startsWith("0:20 · ")) << text.toStdString();
    EXPECT_TRUE(text.contains("score ")) << text.toStdString();
    EXPECT_TRUE(text.contains("plays at") || text.contains("cut from the output"))
        << text.toStdString();

    // The picture is the recording's at that moment (one is kept per window, 2.5 s): the moving
    // pattern in the first half, the grey in the second, each far closer to its own moment than
    // to the other.
    const QImage pattern = point_at(7.5).second, grey = point_at(31.3).second;
    // The recording is 160 pixels wide, so an unscaled picture can be compared with the decoded
    // frame pixel by pixel.
    ASSERT_EQ(pattern.width(), 160);
    const QImage source_pattern = frame_at(7.5), source_grey = frame_at(31.3);
    // The kept picture may come from another moment of the same window, so the moving pattern gets
    // a lower limit than the still grey.
    EXPECT_GT(psnr(pattern, source_pattern), 22.0);
    EXPECT_GT(psnr(grey, source_grey), 30.0);
    // The margin rules out a tip that shows one picture everywhere: if the pattern matches its own
    // frame at 24 dB, the grey must stay below 16 dB against it.
    EXPECT_LT(psnr(grey, source_pattern), psnr(pattern, source_pattern) - 8.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(canvas, &leave);
    EXPECT_FALSE(tip->isVisible());

    auto* box = app->findChild<QCheckBox*>("use_cache");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    // A real click turns the box from on to off and is expected to save at once, as the file is
    // read right after it.
    box->click();
    EXPECT_FALSE(app->params().boolean("use_cache"));
    const config::Settings saved =
        config::load_settings_from(dir.path() / "Kalvora" / "Brelvik" / "settings.json");
    // The fallback is true, so an entry missing from the file fails instead of passing for a saved
    // false.
    EXPECT_EQ(saved.value("use_cache", true), false);
    // A second window made from the saved settings stands for the next start of the program.
    App again(saved);
    EXPECT_FALSE(again.params().boolean("use_cache"));
}

TEST_F(TimelineStripTest, export_for_editor_is_offered_once_there_is_a_cut) {
    // Without an analysis there is no timeline to export, so the button starts out disabled.
    EXPECT_FALSE(app->btn_export()->isEnabled());
    analyse();
    ASSERT_TRUE(app->btn_export()->isEnabled());
    QString offered;
    // A name without an extension gets that of the chosen type.
    app->set_save_chooser(
        [&](QWidget*, const QString&, const QString&, const QString& filters, QString* chosen) {
            offered = filters;
            *chosen = filters.split(";;").at(3);
            return QString::fromStdString(dir.file("for the editor"));
        });
    app->btn_export()->click();
    // Four separators mean five file types, so index 3 in the chooser exists.
    EXPECT_EQ(offered.count(";;"), 4);
    ASSERT_TRUE(std::filesystem::exists(dir.file("for the editor.edl")));
    // An edit decision list opens with its TITLE line, so the start of the file shows that the
    // chosen type decided the content and not just the extension.
    EXPECT_EQ(brelvik::testing::read_file(dir.file("for the editor.edl")).rfind("TITLE: ", 0), 0u);
    // The status has to name the file as written, with the added extension, not as it was typed.
    EXPECT_TRUE(app->status()->text().contains("for the editor.edl"));
}
