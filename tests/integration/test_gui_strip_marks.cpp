// Keep and cut by hand on the strip: a range dragged with the mouse and marked with K, C or A
// changes the plan at once, Build follows it, Ctrl+Z and Ctrl+Shift+Z take changes back and
// make them again, and another recording starts without marks. The real window offscreen, with
// real mouse and key events and the real tools.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMediaPlayer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

#include "gui/app.h"
#include "gui/strip_player.h"
#include "gui/timeline_strip.h"
#include "i18n/catalogue.h"
#include "media/tools.h"
#include "model/plan_view.h"
#include "picture/timeline_picture.h"
#include "support/marked_media.h"
#include "support/media_gen.h"
#include "support/window_test.h"

using namespace brelvik;
using brelvik::testing::wait_until;
namespace bt = brelvik::testing;

namespace {

class StripMarksTest : public bt::WindowTest {
  protected:
    static void SetUpTestSuite() {
        bt::MarkedRecording rec;
        rec.rate_num = 25;
        rec.seconds = 20.0;
        s_marked = recordings().file("marked.mp4");
        bt::make_marked(s_marked, rec);
        s_other = recordings().file("other.mp4");
        bt::make_clip(s_other, 6.0);
    }
    void SetUp() override {
        WindowTest::SetUp();
        app = make_app();
        app->params().set_text("preset_enc", "ultrafast");
        app->params().set_bool("show_advanced", true);
        app->show();
        wait_until([this] { return app->first_sized(); });
        app->resize(1160, 940);
        bt::settle_layout(app.get());
    }

    QWidget* canvas() const { return app->timeline_strip()->canvas(); }
    // Makes the re-plan that a change asked for, and lets the strip show it.
    void settle() {
        app->strip_plan()->settle();
        bt::settle_layout(app.get());
    }
    const scoring::Plan& shown() const { return *app->timeline_strip()->view().plan; }
    // Where the strip draws a moment of the recording (at its zoom).
    QPoint at(double t) const { return app->timeline_strip()->point_at(t); }
    // Turns the wheel by `notches` over the moment t, as a mouse does.
    void wheel(double t, int notches, Qt::KeyboardModifiers modifiers = {}) {
        const QPoint p = at(t);
        QWheelEvent e(p, canvas()->mapToGlobal(p), {}, {0, 120 * notches}, Qt::NoButton, modifiers,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas(), &e);
    }
    picture::Span visible() const { return app->timeline_strip()->visible(); }
    // Drags over [a, b] seconds and presses a key, as a user does.
    void mark(double a, double b, Qt::Key key) {
        QTest::mousePress(canvas(), Qt::LeftButton, {}, at(a));
        QTest::mouseMove(canvas(), at((a + b) / 2.0));
        QTest::mouseMove(canvas(), at(b));
        QTest::mouseRelease(canvas(), Qt::LeftButton, {}, at(b));
        QTest::keyClick(canvas(), key);
        settle();
    }
    // The marked segments of the shown plan, "keep 2-6; " and so on, to the tenth of a second.
    std::string marked() const {
        std::string s;
        char buf[64];
        for (const Segment& seg : shown().timeline) {
            if (seg.mark == MarkKind::Automatic) continue;
            std::snprintf(buf, sizeof buf, "%s %.1f-%.1f; ", mark_name(seg.mark), seg.start,
                          seg.end);
            s += buf;
        }
        return s;
    }

    static std::string s_marked;
    static std::string s_other;
    std::unique_ptr<gui::App> app;
};
std::string StripMarksTest::s_marked;
std::string StripMarksTest::s_other;

}  // namespace

TEST_F(StripMarksTest, a_dragged_range_is_kept_cut_and_given_back_and_build_follows_the_marks) {
    type_into(app->ent_input(), s_marked);
    type_into(app->ent_output(), dir.file("out.mp4"));
    app->params().set_number("basic_action_level", 5);
    // The set percentages, not a fit that may already play the whole stretch to reach its target.
    app->params().set_bool("auto_fit", false);
    press_and_wait(*app, app->btn_analyze());
    ASSERT_TRUE(app->timeline_strip()->isVisible());
    const double before = shown().estimate;

    mark(4.0, 9.0, Qt::Key_K);
    ASSERT_EQ(app->params().marks().size(), 1u);
    const Mark kept = app->params().marks().front();
    EXPECT_NEAR(kept.start, 4.0, 0.1);
    EXPECT_NEAR(kept.end, 9.0, 0.1);
    EXPECT_EQ(kept.kind, MarkKind::Keep);
    EXPECT_NE(marked().find("keep"), std::string::npos);
    EXPECT_GT(shown().estimate, before) << "the keep adds to the length at once";
    EXPECT_NE(app->timeline_strip()->totals_label()->text().indexOf("kept by hand"), -1);

    mark(12.0, 15.0, Qt::Key_C);
    const std::string both = marked();
    EXPECT_NE(both.find("cut 1"), std::string::npos) << both;
    for (const char* lang : {"en", "it"}) {
        // As the language selector changes it.
        app->cb_lang()->setCurrentIndex(app->cb_lang()->findData(lang));
        app->_on_lang_change();
        bt::settle_layout(app.get());
        save_picture(*app, std::string("window_strip_marks_") + lang);
    }
    app->cb_lang()->setCurrentIndex(app->cb_lang()->findData("en"));
    app->_on_lang_change();

    // Build plays the kept range whole at 1x and leaves the cut one out.
    app->log()->clear();
    press_and_wait(*app, app->btn_build());
    ASSERT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(app->log()->toPlainText().contains(QRegularExpression(R"(OK \d+/\d+  K  )")))
        << app->log()->toPlainText().toStdString();
    const bt::Seen seen = bt::read_marked(dir.file("out.mp4"));
    const auto first = std::lround(kept.start * 25.0), last = std::lround(kept.end * 25.0);
    const auto at = std::find(seen.numbers.begin(), seen.numbers.end(), first);
    ASSERT_NE(at, seen.numbers.end());
    for (long long n = first; n < last; ++n)
        ASSERT_EQ(*(at + (n - first)), n) << "the kept range plays every frame";
    for (long long n = 13 * 25; n < 14 * 25; ++n)
        EXPECT_EQ(std::count(seen.numbers.begin(), seen.numbers.end(), n), 0) << n;
    EXPECT_NEAR(*media::ffprobe_duration(dir.file("out.mp4")), shown().estimate, 0.2);

    // A gives the whole stretch back to the plan; Ctrl+Z and Ctrl+Shift+Z go back and forth.
    mark(2.0, 18.0, Qt::Key_A);
    EXPECT_EQ(marked(), "");
    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(marked(), both);
    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(app->params().marks().size(), 1u);
    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    settle();
    EXPECT_EQ(marked(), "");
    QTest::keyClick(app.get(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    EXPECT_EQ(marked(), both);

    // Another recording starts without marks, and the first one's come back with its series.
    type_into(app->ent_input(), s_other);
    EXPECT_TRUE(app->params().marks().empty());
    type_into(app->ent_input(), s_marked);
    press_and_wait(*app, app->btn_analyze());
    settle();
    EXPECT_EQ(marked(), both);
}

TEST_F(StripMarksTest, a_click_plays_from_that_moment_and_the_preview_skips_what_is_cut) {
    type_into(app->ent_input(), s_marked);
    press_and_wait(*app, app->btn_analyze());
    gui::StripPlayer* player = app->strip_player();
    // Play before any click plays the recording from its start.
    QTest::mouseClick(player->findChild<QPushButton*>("player_play"), Qt::LeftButton);
    ASSERT_TRUE(wait_until([&] { return player->player()->position() > 300; }, 10000))
        << player->note()->text().toStdString();
    EXPECT_LT(player->player()->position(), 3000);
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, at(6.0));
    ASSERT_TRUE(wait_until([&] { return player->player()->position() > 6000; }, 10000))
        << player->note()->text().toStdString();
    EXPECT_NEAR(player->player()->position() / 1000.0, 6.0, 0.5);
    QTest::keyClick(canvas(), Qt::Key_Space);
    EXPECT_EQ(player->player()->playbackState(), QMediaPlayer::PausedState);

    // With the preview on, a cut part is jumped over: from just before 10 s the player goes
    // on at 13 s or later and is never seen inside the cut.
    mark(10.0, 13.0, Qt::Key_C);
    player->preview_box()->setChecked(true);
    QTest::mouseClick(canvas(), Qt::LeftButton, {}, at(9.6));
    bool inside = false;
    ASSERT_TRUE(wait_until(
        [&] {
            const double t = player->player()->position() / 1000.0;
            inside = inside || (t > 10.2 && t < 12.8);
            return t > 13.2;
        },
        10000));
    EXPECT_FALSE(inside);
    save_picture(*app, "window_strip_player_en");
}

TEST_F(StripMarksTest, the_strip_zooms_around_the_pointer_scrolls_and_keeps_its_view_on_a_replan) {
    type_into(app->ent_input(), s_marked);
    press_and_wait(*app, app->btn_analyze());
    ASSERT_TRUE(visible().whole());
    // Three notches over 10 s: a fifth of the recording per notch less, 10 s where it was.
    const QPoint before = at(10.0);
    wheel(10.0, 3);
    EXPECT_NEAR(visible().to - visible().from, 20.0 / std::pow(1.25, 3), 1e-6);
    EXPECT_LE(std::abs(at(10.0).x() - before.x()), 1);
    save_picture(*app, "window_strip_zoomed_en");
    // Shift with the wheel and the arrow keys scroll; the view stays within the recording.
    const picture::Span zoomed = visible();
    wheel(10.0, -1, Qt::ShiftModifier);
    EXPECT_GT(visible().from, zoomed.from);
    EXPECT_NEAR(visible().to - visible().from, zoomed.to - zoomed.from, 1e-6);
    canvas()->setFocus();
    for (int i = 0; i < 40; ++i) QTest::keyClick(canvas(), Qt::Key_Right);
    EXPECT_NEAR(visible().to, 20.0, 1e-6);
    // A drag on the overview along the top moves the view there.
    const QPoint top(canvas()->width() / 4, 4);
    QTest::mousePress(canvas(), Qt::LeftButton, {}, top);
    QTest::mouseMove(canvas(), {canvas()->width() / 2, 4});
    QTest::mouseRelease(canvas(), Qt::LeftButton, {}, {canvas()->width() / 2, 4});
    EXPECT_NEAR((visible().from + visible().to) / 2.0, 10.0, 0.1);
    EXPECT_TRUE(app->params().marks().empty()) << "the overview selects nothing";

    // A change of a setting plans again and leaves the view where it is; 0 shows it all.
    const picture::Span here = visible();
    app->params().set_number("speed_l", 8.0);
    settle();
    EXPECT_EQ(visible().from, here.from);
    EXPECT_EQ(visible().to, here.to);
    QTest::keyClick(canvas(), Qt::Key_0);
    EXPECT_TRUE(visible().whole());
    QTest::keyClick(canvas(), Qt::Key_Plus);
    EXPECT_NEAR(visible().to - visible().from, 16.0, 1e-6);
    QTest::keyClick(canvas(), Qt::Key_Minus);
    EXPECT_TRUE(visible().whole());
}

TEST_F(StripMarksTest, at_the_deepest_zoom_a_single_frame_is_marked_and_described) {
    type_into(app->ent_input(), s_marked);
    press_and_wait(*app, app->btn_analyze());
    canvas()->setFocus();
    for (int i = 0; i < 40; ++i) wheel(4.02, 1);
    // A frame (at 25 fps) is a dozen pixels wide at the deepest zoom.
    const double frame = 1.0 / 25.0;
    EXPECT_NEAR((at(4.0 + frame).x() - at(4.0).x()), 12.0, 1.5);
    save_picture(*app, "window_strip_deepest_en");
    mark(4.0 + 0.1 * frame, 4.0 + 0.9 * frame, Qt::Key_K);
    ASSERT_EQ(app->params().marks().size(), 1u);
    const Mark m = app->params().marks().front();
    EXPECT_GE(m.start, 4.0);
    EXPECT_LE(m.end, 4.0 + frame);
    // The plan keeps that frame, and only it, by hand.
    long long kept = 0;
    for (const Segment& seg : shown().timeline) {
        if (seg.mark != MarkKind::Keep) continue;
        kept += std::llround(seg.end * 25.0) - std::llround(seg.start * 25.0);
        EXPECT_EQ(std::llround(seg.start * 25.0), 100);
    }
    EXPECT_EQ(kept, 1) << m.start << "-" << m.end << ": " << marked();
    // The moment under the pointer is described as the strip shows it.
    const std::string said = core::describe_moment(app->timeline_strip()->view(), 4.02);
    QHelpEvent help(QEvent::ToolTip, at(4.02), canvas()->mapToGlobal(at(4.02)));
    QApplication::sendEvent(canvas(), &help);
    const auto* text = app->timeline_strip()->moment_tip()->findChildren<QLabel*>().back();
    EXPECT_EQ(text->text().toStdString(), said);
}

TEST_F(StripMarksTest, a_running_analysis_fills_the_strip_in_from_the_left) {
    type_into(app->ent_input(), s_marked);
    press_and_wait(*app, app->btn_analyze());
    const Measurements whole = *app->timeline_strip()->view().measured;
    // What an analysis has measured of the first 8 s, handed over while it runs.
    core::MeasuredSoFar so_far{whole, whole.duration, true};
    Measurements& m = so_far.measured;
    m.duration = 8.0;
    const auto cut = [](auto& v, auto early) {
        v.erase(std::remove_if(v.begin(), v.end(), early), v.end());
    };
    while (!m.audio.empty() && m.audio.times.back() > 8.0) {
        m.audio.times.pop_back(), m.audio.rms.pop_back(), m.audio.peak.pop_back();
    }
    m.speech = m.audio;
    cut(m.motion, [](const MotionSample& s) { return s.time > 8.0; });
    cut(m.scenes, [](const SceneScore& s) { return s.time > 8.0; });
    for (const char* lang : {"en", "de"}) {
        app->cb_lang()->setCurrentIndex(app->cb_lang()->findData(lang));
        app->_on_lang_change();
        app->strip_plan()->show_so_far(so_far);
        bt::settle_layout(app.get());
        const core::PlanView& view = app->timeline_strip()->view();
        EXPECT_EQ(picture::length_of(view), whole.duration);
        ASSERT_FALSE(view.plan->timeline.empty());
        EXPECT_LE(view.plan->timeline.back().end, 8.0 + 1e-9);
        EXPECT_EQ(app->timeline_strip()->lengths_label()->text().toStdString(),
                  i18n::tr("strip_so_far", {{"done", "0:08"}, {"length", "0:20"}}));
        save_picture(*app, std::string("window_strip_so_far_") + lang);
    }
    // A stopped analysis gives the strip back its last plan.
    app->strip_plan()->end_so_far();
    EXPECT_EQ(app->timeline_strip()->view().plan->timeline.back().end, whole.duration);
}
