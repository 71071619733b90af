// The audio tracks in the window: listed with their choices only for an input of several tracks
// in the Advanced view, the choices written to the model and forgotten with another input, a
// chosen track the input lacks refused with a box before any tool runs.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QScrollArea>

#include "gui/app.h"
#include "gui/track_row.h"
#include "i18n/catalogue.h"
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

// The two recordings are made once for the whole suite and kept in static paths, while every test
// gets a window of its own, shown and set to the Advanced view. A test that wants the basic view
// has to switch it off itself.
class TrackRowTest : public brelvik::testing::WindowTest {
  protected:
    static void SetUpTestSuite() {
        s_two = recordings().file("two tracks.mp4");
        brelvik::testing::make_two_track_recording(s_two, recordings().file("spoken.wav"));
        s_one = recordings().file("one.mp4");
        brelvik::testing::make_clip(s_one, 4.0);
    }

    void SetUp() override {
        WindowTest::SetUp();
        app = make_app();
        app->params().set_bool("show_advanced", true);
        // The window has to be on screen: isVisible() is also false for a widget whose window is
        // hidden, so the row checks would tell nothing without this.
        app->show();
    }

    // Calls refresh_tracks() directly after setting the path, then settles the layout, so the
    // row's visibility and texts can be read as soon as this returns.
    void choose_input(const std::string& path) {
        app->set_input_file(QString::fromStdString(path));
        app->refresh_tracks();
        brelvik::testing::settle_layout(app.get());
    }

    TrackRow* row() const { return app->track_row(); }

    static std::string s_two;
    static std::string s_one;
    std::unique_ptr<App> app;
};
std::string TrackRowTest::s_two;
std::string TrackRowTest::s_one;

}  // namespace

TEST_F(TrackRowTest, shown_for_several_tracks_in_the_advanced_view_only) {
    // Before any input the row stays hidden, even though SetUp has switched the Advanced view on.
    EXPECT_FALSE(row()->isVisible());
    choose_input(s_one);
    EXPECT_FALSE(row()->isVisible());
    choose_input(s_two);
    ASSERT_TRUE(row()->isVisible());
    EXPECT_EQ(row()->list_label()->text().toStdString(), "1 · Game · 1 ch   2 · Mic · eng · 1 ch");
    // "Auto" comes first and then one entry for each track, so an entry's index equals the track's
    // number: index 2 is track 2.
    ASSERT_EQ(row()->speech_combo()->count(), 3);
    EXPECT_EQ(row()->speech_combo()->itemText(0), "Auto");
    EXPECT_EQ(row()->speech_combo()->itemText(2), "2 · Mic · eng · 1 ch");
    app->params().set_bool("show_advanced", false);
    brelvik::testing::settle_layout(app.get());
    EXPECT_FALSE(row()->isVisible());
    app->params().set_bool("show_advanced", true);
    brelvik::testing::settle_layout(app.get());
    EXPECT_TRUE(row()->isVisible());
}

TEST_F(TrackRowTest, choices_reach_the_model_and_another_input_forgets_them) {
    choose_input(s_two);
    row()->speech_combo()->setCurrentIndex(2);
    // QComboBox sends activated() only for a choice by the user, not for setCurrentIndex(), so the
    // test sends the signal itself.
    emit row()->speech_combo()->activated(2);
    row()->findChild<QCheckBox*>("keep_tracks")->click();
    EXPECT_EQ(app->params().text("speech_track"), "2");
    EXPECT_EQ(app->params().text("loudness_track"), "auto");
    EXPECT_TRUE(app->params().boolean("keep_tracks"));
    // A value written elsewhere shows in the drop-down.
    app->params().set_text("loudness_track", "1");
    // The model holds the track number as text, and "1" selects index 1 because "Auto" takes index
    // 0.
    EXPECT_EQ(row()->loudness_combo()->currentIndex(), 1);

    // Choosing the other file must put all three parameters back, not just hide the row that edits
    // them.
    choose_input(s_one);
    EXPECT_EQ(app->params().text("speech_track"), "auto");
    EXPECT_EQ(app->params().text("loudness_track"), "auto");
    EXPECT_FALSE(app->params().boolean("keep_tracks"));
    // Going back to the first file doesn't bring back its earlier choice of track 2: the drop-down
    // is at "Auto" again.
    choose_input(s_two);
    EXPECT_EQ(row()->speech_combo()->currentIndex(), 0);
}

TEST_F(TrackRowTest, a_missing_track_is_refused_with_a_box_before_any_tool) {
    choose_input(s_two);
    app->set_output_file(QString::fromStdString(dir.file("out.mp4")));
    app->params().set_text("speech_track", "3");
    brelvik::testing::Starts starts;
    app->analyze();
    // Read straight after analyze() returns, so the refusal has to happen within the call itself.
    // The size check that follows is an ASSERT because boxes[0] is read next.
    EXPECT_FALSE(app->job_running());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("has no audio track 3: it has 2."), std::string::npos) << boxes[0];
    // Only probes ran: no analysis started.
    for (const std::string& name : starts.take()) EXPECT_EQ(name.rfind("ffprobe", 0), 0u) << name;
}

TEST_F(TrackRowTest, the_basic_view_says_in_one_line_which_track_is_heard_and_which_is_played) {
    app->params().set_bool("show_advanced", false);
    QLabel* note = row()->note();
    choose_input(s_one);
    EXPECT_FALSE(note->isVisible());
    choose_input(s_two);
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text().toStdString(),
              "2 audio tracks: speech is heard on the track with the most voice; the output plays "
              "track 1 · Game · 1 ch. Change this under “Show advanced”.");
    // Neither the tracks are refreshed nor the layout settled here: the note has to follow the
    // parameters at once. speech_track changes the half about hearing, keep_tracks the half about
    // playing.
    app->params().set_text("speech_track", "2");
    app->params().set_bool("keep_tracks", true);
    EXPECT_EQ(note->text().toStdString(),
              "2 audio tracks: speech is heard on track 2 · Mic · eng · 1 ch; the output plays "
              "every track. Change this under “Show advanced”.");
    app->params().set_text("speech_track", "auto");
    // With "auto" the sentence also depends on the detector: under "band" the note names track 1
    // instead of the track with the most voice.
    app->params().set_text("speech_detector", "band");
    EXPECT_NE(note->text().toStdString().find("heard on track 1 · Game"), std::string::npos);
    // The Advanced view shows the row itself instead.
    app->params().set_bool("show_advanced", true);
    brelvik::testing::settle_layout(app.get());
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(row()->isVisible());
    app->params().set_bool("show_advanced", false);
    brelvik::testing::settle_layout(app.get());
    i18n::set_lang("de");
    // Texts already on screen are built again in the new language by this call. The detector is
    // still "band", so the German note names track 1 too.
    app->_refresh_i18n();
    EXPECT_EQ(note->text().toStdString().rfind("2 Tonspuren: Sprache wird auf Spur 1", 0), 0u)
        << note->text().toStdString();
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    app->resize(1024, 768);
    brelvik::testing::settle_layout(app.get());
    app->grab().save(out + "/window_tracks_note_de.png");
}

TEST_F(TrackRowTest, pictures_in_two_languages) {
    const QString out = QDir::currentPath() + "/pictures";
    QDir().mkpath(out);
    choose_input(s_two);
    for (const char* lang : {"en", "de", "fr"}) {
        i18n::set_lang(lang);
        app->_refresh_i18n();
        for (const QSize size : {QSize(1160, 940), QSize(1024, 768)}) {
            app->resize(size);
            // A window system may apply a resize later, so the new size is awaited before the
            // layout is measured.
            wait_until([&] { return app->size() == size; }, 5000);
            brelvik::testing::settle_layout(app.get());
            QWidget* viewport = app->scroll()->viewport();
            for (QWidget* w : row()->findChildren<QWidget*>()) {
                // A hidden widget may keep a geometry from before the last layout, so only visible
                // ones are measured.
                if (!w->isVisible()) continue;
                // The position is taken relative to the scroll area's viewport: a negative left
                // edge or a right edge beyond its width means the widget is cut off and needs
                // sideways scrolling.
                const QRect r(w->mapTo(viewport, QPoint(0, 0)), w->size());
                EXPECT_GE(r.left(), 0) << lang;
                EXPECT_LE(r.right(), viewport->width()) << lang << " " << size.width();
                // A widget narrower than its minimum size hint would have its text squeezed or
                // cut, which translations of different lengths can cause.
                EXPECT_GE(w->width(), w->minimumSizeHint().width()) << lang << " " << size.width();
            }
            app->grab().save(out + QString("/window_tracks_%1_%2.png").arg(lang).arg(size.width()));
        }
    }
    // The language is set outside the window and outlives this test, so English is put back for
    // those that follow.
    i18n::set_lang("en");
}
