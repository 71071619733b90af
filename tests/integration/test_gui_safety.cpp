// The window refuses what would lose a file or fail late, shows a failed analysis, applies the
// preset a user picks, keeps a level set with the keys, can draw its status glyphs, and cleans up
// when it is interrupted: the real window offscreen with the real tools.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QtTest/QTest>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "gui/app.h"
#include "gui/startup.h"
#include "i18n/catalogue.h"
#include "media/scratch.h"
#include "model/basic_mode.h"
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
using brelvik::testing::write_file;

namespace {

// Each test opens windows through make_app, hands them paths or a ready plan, triggers an action,
// key or signal, and then reads back what is left: the boxes shown, the status text, the
// parameters, the saved settings or the files on disk. The suite encodes one short clip up front
// and the tests share it; where an action could overwrite its input, a copy in the test's own
// directory is used instead. Boxes are cleared right before the action under test, so that what
// follows belongs to that action. The interruption test runs its window in a child process,
// because there the process itself has to end.
class UiSafety : public brelvik::testing::WindowTest {
  protected:
    // Encoding is slow, so the three second clip is made once here and its path goes into a static
    // that outlives the single tests.
    static void SetUpTestSuite() {
        s_video = recordings().file("match.mp4");
        brelvik::testing::make_clip(s_video, 3.0);
    }
    static std::string s_video;
};
std::string UiSafety::s_video;

}  // namespace

// Runs one table of refusals through one loop. A refusal means one box with the expected start, no
// job begun, and a window that can be used again; after the loop the recording's bytes and the
// directory are checked for traces.
TEST_F(UiSafety, refuses_before_any_job_what_would_lose_a_file_or_fail_late) {
    const std::string video = dir.file("v.mp4");
    fs::copy_file(s_video, video);
    // The link has another name but leads to the same file, so comparing the two paths as text
    // would not notice that the output is the input.
    fs::create_symlink(video, dir.path() / "link.mp4");
    const std::string song = dir.file("song.m4a");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=d=2", "-c:a", "aac", song});
    write_file(dir.path() / "notes.txt", "hello");
    // The member pointer lets the same loop start build, run_basic or analyze. The box field holds
    // just a prefix, because some messages end in a reason that differs by system.
    struct Case {
        const char* name;
        std::string input, output, music;
        void (App::*action)();
        std::string box;  // the start of the box text
        const char* lang = "en";
    };
    const std::string is_input =
        "The output file is the input video: building would replace your recording.";
    // The output "v" counts as the input v.mp4, so the missing extension has to be filled in
    // before the paths are compared. "notes.txt/o.mp4" treats a plain file as a folder, which
    // makes the output impossible to create.
    const Case cases[] = {
        {"build onto the input", video, video, "", &App::build, is_input},
        {"one click onto the input without extension", video, dir.file("v"), "", &App::run_basic,
         is_input},
        {"one click onto a link to the input", video, dir.file("link.mp4"), "", &App::run_basic,
         is_input},
        {"German", video, video, "", &App::run_basic, "Die Ausgabedatei ist das Eingabevideo",
         "de"},
        {"music is the output", video, dir.file("o.mp4"), dir.file("o.mp4"), &App::run_basic,
         "The music file is the output file."},
        {"analyze a text file", dir.file("notes.txt"), "", "", &App::analyze,
         "This file has no readable video."},
        {"analyze a folder", dir.path().string(), "", "", &App::analyze,
         "This file has no readable video."},
        {"analyze sound only", song, "", "", &App::analyze, "This file has no readable video."},
        {"music without sound", video, dir.file("o.mp4"), dir.file("notes.txt"), &App::run_basic,
         "The music file has no readable sound."},
        {"output inside a file", video, dir.file("notes.txt/o.mp4"), "", &App::run_basic,
         "The output cannot be written: " + dir.file("notes.txt/o.mp4") + ": "},
        {"output with an unknown extension", video, dir.file("o.xyz"), "", &App::build,
         "The output cannot be written: " + dir.file("o.xyz") + ": "},
    };
    // The bytes are kept, not the size or time, so that a rewrite of equal length is noticed too.
    const std::string before = brelvik::testing::read_file(video);
    for (const auto& c : cases) {
        // The language is set before the window is built, so its texts come out in the language of
        // the case. The last row is English, which leaves that language set after the loop.
        i18n::set_lang(c.lang);
        auto app = make_app();
        bool started = false;
        // Both jobs are replaced by a flag: if a refusal failed to stop the action, the test would
        // see it without a tool touching the files.
        app->set_analyze_job([&](App&) { started = true; });
        app->set_build_job([&](App&) { started = true; });
        app->set_input_file(QString::fromStdString(c.input));
        app->set_output_file(QString::fromStdString(c.output));
        app->params().set_text("music_path", c.music);
        // Gives the window a two second plan that fits the three second clip, so that a missing
        // plan cannot be what stops the build.
        brelvik::testing::adopt_plan(*app, Timeline{{0.0, 2.0, SegmentClass::H, false}});
        boxes.clear();
        (app.get()->*c.action)();
        qapp().processEvents();
        // Has to be an ASSERT, as the next line reads boxes[0], which does not exist when no box
        // came up.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        // rfind with position 0 can match at the very start alone, so this is a prefix test.
        EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << c.name << ": " << boxes[0];
        EXPECT_FALSE(started) << c.name;
        EXPECT_FALSE(app->jobs().build_follows()) << c.name;
        EXPECT_TRUE(app->btn_analyze()->isEnabled()) << c.name;
    }
    EXPECT_EQ(brelvik::testing::read_file(video), before);
    // An output under way carries ".partial-" in its name; none may remain after a refusal.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
    }
}

TEST_F(UiSafety, a_failed_analysis_shows_the_error_status_and_the_logged_error) {
    // A raw H.264 stream has a picture but no duration, so the analysis fails inside the job.
    const std::string raw = dir.file("raw.h264");
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc=s=64x48:r=25:d=1", "-c:v", "libx264", "-f", "h264", raw});
    // The two modes report differently: with the advanced view off the error comes up in a box,
    // with it on no box may appear. The status text is the same in both.
    for (const bool advanced : {false, true}) {
        auto app = make_app();
        app->params().set_bool("show_advanced", advanced);
        app->set_input_file(QString::fromStdString(raw));
        boxes.clear();
        app->analyze();
        // The button being enabled again marks the end of the job. This relies on analyze() having
        // disabled it before returning, otherwise the wait would end at once.
        ASSERT_TRUE(wait_until([&] { return app->btn_analyze()->isEnabled(); }));
        qapp().processEvents();
        EXPECT_EQ(app->status()->text(), QString::fromUtf8("Error ❌")) << advanced;
        if (advanced) {
            EXPECT_TRUE(boxes.empty());
        } else {
            EXPECT_EQ(boxes, (std::vector<std::string>{"[ERR] Duration could not be read."}));
        }
    }
}

TEST_F(UiSafety, picking_a_preset_with_the_keyboard_applies_that_preset) {
    auto app = make_app();
    app->show();
    // Works out the values a preset should give on a bare model without a window. The baseline is
    // captured before the basic mapping, which takes it as input, and the callback must have run
    // by the return, where the optional is dereferenced.
    auto expected = [](const char* preset) {
        core::ParameterModel m;
        m.set_text("preset", preset);
        std::optional<core::Baseline> baseline;
        core::apply_preset(m, [&] {
            baseline = core::_capture_baseline(m);
            core::_apply_basic_mapping(m, baseline, "EN");
        });
        return std::make_pair(std::move(m), *baseline);
    };
    auto check = [&](const char* preset) {
        const auto [m, baseline] = expected(preset);
        EXPECT_EQ(app->cb_preset()->currentText().toStdString(), preset);
        for (const char* name :
             {"window_sec", "w_voice", "w_motion", "w_scene", "scene_thresh", "voice_excite",
              "hi_top_pct", "mid_top_pct", "speed_m", "speed_l"}) {
            // Exact comparison of reals is fine here: the same preset and mapping should give
            // identical values, not merely close ones.
            EXPECT_EQ(app->params().real(name), m.real(name)) << preset << " " << name;
        }
        for (const char* name : {"behavior_m", "behavior_l", "audio_mid_mode", "audio_low_mode"}) {
            EXPECT_EQ(app->params().text(name), m.text(name)) << preset << " " << name;
        }
        // Inside a lambda a failed ASSERT leaves just the lambda, which is enough to keep the
        // lines below from reading an absent baseline.
        ASSERT_TRUE(app->baseline());
        EXPECT_EQ(app->baseline()->w_voice, baseline.w_voice) << preset;
        EXPECT_EQ(app->baseline()->scene_thresh, baseline.scene_thresh) << preset;
        EXPECT_EQ(app->baseline()->aud_m, baseline.aud_m) << preset;
    };
    // The key steps below count from this entry: one Down reaches GTA, two more pass over one
    // preset and land on Pure Cut.
    ASSERT_EQ(app->cb_preset()->currentText(), "CoD");
    QTest::keyClick(app->cb_preset(), Qt::Key_Down);
    check("GTA");
    QTest::keyClick(app->cb_preset(), Qt::Key_Down);
    QTest::keyClick(app->cb_preset(), Qt::Key_Down);
    check("Pure Cut");
}

TEST_F(UiSafety, a_level_set_with_the_keys_is_kept_for_the_next_start) {
    struct Case {
        Qt::Key key;
        int level;
    };
    for (const auto& c :
         {Case{Qt::Key_Right, 4}, Case{Qt::Key_PageDown, 2}, Case{Qt::Key_End, 5}}) {
        auto app = make_app();
        // Starting from 3 makes each key move the slider: Right to 4, PageDown to 2, End to the
        // maximum of 5.
        app->slider()->setValue(3);
        QTest::keyClick(app->slider(), c.key);
        ASSERT_EQ(app->slider()->value(), c.level);
        qapp().processEvents();
        // Reads the stored settings, not the window. The fallback 0 matches none of the expected
        // levels, so a value that was never saved fails.
        EXPECT_EQ(config::load_settings().value("basic_action_level", 0), c.level) << c.level;
    }
}

TEST_F(UiSafety, the_status_glyphs_have_a_font) {
    auto app = make_app();
    for (const char32_t glyph : {U'\u2705', U'\u274C'}) {
        // The label's own font comes first, then each installed family, since Qt can take a glyph
        // the font lacks from another family.
        bool found = QFontMetrics(app->status()->font()).inFontUcs4(glyph);
        for (const QString& family : QFontDatabase::families()) {
            found = found || QFontMetrics(QFont(family)).inFontUcs4(glyph);
        }
        EXPECT_TRUE(found) << std::hex << static_cast<unsigned>(glyph);
    }
}

TEST_F(UiSafety, a_termination_request_ends_the_job_and_removes_its_files) {
    const fs::path scratch = dir.path() / "smart_job";
    const fs::path partial = dir.path() / ".best.partial-abc123.mp4";
    // The statuses follow the shell convention of 128 plus the signal number: SIGTERM is 15 and
    // gives 143, SIGINT is 2 and gives 130, SIGHUP is 1 and gives 129.
    for (const auto& [sig, status] :
         {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}, std::pair{SIGHUP, 129}}) {
        // Made anew for each signal, because the round before should have removed the folder.
        fs::create_directories(scratch);
        write_file(scratch / "seg_00001_H.mp4", "clip");
        // Runs in the child process alone. sig is copied under its own name because C++17 does not
        // let a lambda capture a structured binding directly.
        auto interrupted_build = [&, sig = sig] {
            install_exit_cleanup();
            auto app = make_app();
            // Atomic, as the job sets it while the waiting code reads it from another thread.
            std::atomic<bool> registered{false};
            app->set_build_job([&](App&) {
                media::ScratchRegistration folder(scratch.string());
                media::ScratchRegistration file(partial.string());
                registered = true;
                // The job never returns, so the two registrations above are never destroyed in the
                // normal way and the removal has to come from the exit path.
                for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            });
            write_file(partial, "half a file");
            app->set_input_file(QString::fromStdString(s_video));
            app->set_output_file(QString::fromStdString(dir.file("best.mp4")));
            brelvik::testing::adopt_plan(*app, Timeline{{0.0, 2.0, SegmentClass::H, false}});
            app->build();
            // A signal raised before both paths are registered would find nothing to remove, and
            // the checks below would fail for the wrong reason.
            wait_until([&] { return registered.load(); });
            std::raise(sig);
            // The condition is never true; the wait just keeps events running while the
            // termination is handled. If the process survives it, exit(0) gives a status that
            // fails the test.
            wait_until([] { return false; }, 10000);
            std::exit(0);
        };
        EXPECT_EXIT(interrupted_build(), ::testing::ExitedWithCode(status), "");
        // The parent checks the disk after the child has ended; both processes see the same files.
        EXPECT_FALSE(fs::exists(scratch)) << sig;
        EXPECT_FALSE(fs::exists(partial)) << sig;
    }
}
