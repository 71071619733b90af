// The window's shorts: the button once there is a plan, the dialog with the face camera's region
// drawn on a picture of the recording, the clips written beside the output as a job, and the
// choice offered again next time. The real window offscreen, with the real tools.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QtTest/QTest>
#include <filesystem>

#include "gui/app.h"
#include "gui/job_bar.h"
#include "gui/shorts_dialog.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "support/frame_colours.h"
#include "support/media_gen.h"
#include "support/qt_app.h"
#include "support/scratch.h"
#include "support/window_test.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::gui;
using brelvik::testing::frame_of;
using brelvik::testing::near;
using brelvik::testing::wait_until;

namespace {

// 40 s of 320x180: red on the left, blue on the right, a green face camera in the bottom right
// corner; loud beeps from 20 s to 30 s, so that the best moment lies there.
void make_recording(const std::string& out) {
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i",
         "color=c=red:s=320x180:r=30:d=40,drawbox=x=160:y=0:w=160:h=180:color=blue:t=fill,"
         "drawbox=x=240:y=135:w=80:h=45:color=lime:t=fill",
         "-f", "lavfi", "-i",
         "aevalsrc='0.05*sin(2*PI*300*t)+0.7*sin(2*PI*900*t)*lt(mod(t,0.5),0.2)*between(t,20,30)'"
         ":s=48000:d=40",
         "-c:v", "libx264", "-preset", "veryfast", "-bf", "2", "-g", "60", "-c:a", "aac", out});
}

class WindowShorts : public brelvik::testing::WindowTest {};

}  // namespace

TEST_F(WindowShorts, the_clips_of_the_best_moments_are_written_with_the_region_drawn) {
    const std::string input = dir.file("game night.mp4");
    make_recording(input);
    // A size kept from before that the dialog does not list stays on offer.
    config::Settings settings = config::Settings::object();
    settings["shorts"] = {{"width", 180}, {"height", 320}};
    auto app = make_app(settings);
    app->params().set_text("preset_enc", "ultrafast");
    app->params().set_bool("show_advanced", true);
    app->resize(1160, 940);
    app->show();
    EXPECT_FALSE(app->btn_shorts()->isEnabled());
    type_into(app->ent_input(), input);
    // A folder that does not exist yet: the clips' job makes it.
    type_into(app->ent_output(), dir.file("out/best.mp4"));
    press_and_wait(*app, app->btn_analyze());
    ASSERT_TRUE(app->btn_shorts()->isEnabled());

    int asked = 0;
    app->set_shorts_chooser([&](App& a, const ShortsChoice& start) {
        ++asked;
        EXPECT_EQ(start.picture.width, 180);
        EXPECT_EQ(start.picture.height, 320);
        // The window's own dialog, filled in as a user does once it shows.
        QTimer::singleShot(0, &a, [&] {
            auto* dialog = dynamic_cast<ShortsDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialog->count_box()->setValue(2);
            dialog->layout_combo()->setCurrentIndex(2);
            EXPECT_EQ(dialog->size_combo()->currentText(), "180 × 320");
            RegionPicker* picker = dialog->picker();
            EXPECT_TRUE(picker->isEnabled());
            // The picture is the recording's, its green corner where it is.
            const QImage& shown = picker->picture();
            ASSERT_FALSE(shown.isNull());
            EXPECT_TRUE(
                near(shown, shown.width() * 7 / 8, shown.height() * 7 / 8, QColor(0, 255, 0)));
            // The face camera marked by dragging from its top left to beyond the corner.
            const QRectF p = picker->picture_rect();
            const QPoint from(static_cast<int>(p.left() + 0.75 * p.width()),
                              static_cast<int>(p.top() + 0.75 * p.height()));
            const QPoint to(static_cast<int>(p.right() + 20), static_cast<int>(p.bottom() + 20));
            QTest::mousePress(picker, Qt::LeftButton, {}, from);
            QTest::mouseMove(picker, to);
            QTest::mouseRelease(picker, Qt::LeftButton, {}, to);
            dialog->grab().save(QDir::currentPath() + "/pictures/window_shorts_dialog_drawn.png");
            QTest::mouseClick(dialog->write_button(), Qt::LeftButton);
        });
        return App::choose_shorts(a, start);
    });
    QDir().mkpath(QDir::currentPath() + "/pictures");
    QTest::mouseClick(app->btn_shorts(), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return !app->job_running(); }, 120000));
    ASSERT_EQ(asked, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // Two clips beside the output, named by their moments, in the size and layout chosen.
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(dir.file("out"))) {
        const std::string name = e.path().filename().string();
        if (name.rfind("game night_short_0", 0) == 0) written.push_back(e.path().string());
    }
    std::sort(written.begin(), written.end());
    ASSERT_EQ(written.size(), 2u);
    for (const std::string& clip : written) {
        SCOPED_TRACE(clip);
        const media::PictureSize size = media::probe_picture_size(clip);
        EXPECT_EQ(size.width, 180);
        EXPECT_EQ(size.height, 320);
        const double length = media::ffprobe_duration(clip).value_or(0.0);
        EXPECT_GE(length, 14.9);
        EXPECT_LE(length, 60.1);
        // The drawn corner, green, on top; the middle of the game under it.
        const QImage f = frame_of(clip, 2.0, dir.file("frame.png"));
        ASSERT_FALSE(f.isNull());
        EXPECT_TRUE(near(f, 90, 40, QColor(0, 255, 0)));
        EXPECT_TRUE(near(f, 30, 250, QColor(255, 0, 0)));
        EXPECT_TRUE(near(f, 150, 250, QColor(0, 0, 255)));
    }
    // The best moment (the beeps) is the first clip.
    const std::string first = fs::path(written[0]).filename().string();
    EXPECT_NE(first.find("_short_01_0-00-"), std::string::npos) << first;
    // The bar says where they are and offers to play the first.
    EXPECT_NE(app->job_bar()->text().toStdString().find(
                  i18n::tr("status_shorts_done", {{"n", 2LL}, {"folder", dir.file("out")}})),
              std::string::npos)
        << app->job_bar()->text().toStdString();
    EXPECT_TRUE(app->job_bar()->play_button()->isVisibleTo(app.get()));
    EXPECT_EQ(app->job_bar()->play_button()->text().toStdString(), i18n::tr("btn_play_first"));
    app->grab().save(QDir::currentPath() + "/pictures/window_shorts_written.png");

    // Next time the dialog starts from this choice; cancelling writes nothing.
    app->set_shorts_chooser([&](App&, const ShortsChoice& start) -> std::optional<ShortsChoice> {
        ++asked;
        EXPECT_EQ(start.want.count, 2);
        EXPECT_EQ(start.picture.layout, render::ShortLayout::Stack);
        EXPECT_NEAR(start.picture.region.x, 0.75, 0.02);
        EXPECT_NEAR(start.picture.region.y, 0.75, 0.02);
        EXPECT_NEAR(start.picture.region.x + start.picture.region.w, 1.0, 1e-9);
        EXPECT_NEAR(start.picture.region.y + start.picture.region.h, 1.0, 1e-9);
        return std::nullopt;
    });
    QTest::mouseClick(app->btn_shorts(), Qt::LeftButton);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(app->job_running());

    // A folder that cannot be made (a file stands where it would be) is refused before any
    // encode, in the window's language.
    brelvik::testing::write_file(dir.file("taken"), "not a folder");
    type_into(app->ent_output(), dir.file("taken/best.mp4"));
    app->set_shorts_chooser([&](App&, const ShortsChoice& start) { return start; });
    boxes.clear();
    QTest::mouseClick(app->btn_shorts(), Qt::LeftButton);
    EXPECT_FALSE(app->job_running());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(dir.file("taken")), std::string::npos) << boxes[0];
}

TEST_F(WindowShorts, the_dialog_shows_the_recording_to_draw_on_in_every_language) {
    const std::string input = dir.file("game.mp4");
    make_recording(input);
    const std::string png = media::picture_png(input, 25.0, 640);
    const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                            static_cast<int>(png.size()), "PNG");
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), 640);
    EXPECT_EQ(picture.height(), 360);
    ShortsChoice start;
    start.picture.layout = render::ShortLayout::Stack;
    start.picture.region = {0.75, 0.75, 0.25, 0.25};
    QDir().mkpath(QDir::currentPath() + "/pictures");
    for (const char* lang : {"en", "de", "fr", "es", "it", "pt"}) {
        i18n::set_lang(lang);
        ShortsDialog dialog(start, picture, QString::fromStdString(dir.file("out")), nullptr);
        dialog.resize(520, 600);
        dialog.show();
        brelvik::testing::settle_layout(&dialog);
        // The picture fills the picker's width, the region lies on the green corner.
        const QRectF p = dialog.picker()->picture_rect();
        EXPECT_GT(p.width(), 200.0) << lang;
        dialog.grab().save(QDir::currentPath() +
                           QString("/pictures/window_shorts_dialog_%1.png").arg(lang));
        // Every label of the dialog fits: no text wider than the dialog.
        for (QLabel* l : dialog.findChildren<QLabel*>()) {
            if (!l->wordWrap()) {
                EXPECT_LE(l->sizeHint().width(), dialog.width()) << lang;
            }
        }
        // A crop layout leaves the picture greyed, the region not drawn.
        dialog.layout_combo()->setCurrentIndex(0);
        EXPECT_FALSE(dialog.picker()->isEnabled()) << lang;
    }
}
