/*
 * Runs the built brelvik-cli as a child process on recordings generated with ffmpeg, and judges it
 * from outside: its exit code, its two output streams and the files it leaves. One recording is
 * made for the whole suite and only read by the tests, while each test gets a folder of its own
 * with a temp folder inside, which the tool is told to use, so that leftover scratch folders can
 * be counted. Runs that are to finish go through cli(). The two interrupt tests start the process
 * themselves, wait until the first segment is reported and then send the signal while encoding is
 * still going on.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "media/process.h"
#include "support/cli_runner.h"
#include "support/media_gen.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using brelvik::testing::cli;
using brelvik::testing::CliRun;
using brelvik::testing::probe;
using brelvik::testing::ScratchDir;

namespace {

// Counts the direct entries of `tmp` whose name begins with "smart_": rfind with position 0 can
// match only at the start, and each match adds 1. The folder must exist, as directory_iterator
// throws otherwise; SetUp creates it.
int scratch_folders(const fs::path& tmp) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp))
        n += e.path().filename().string().rfind("smart_", 0) == 0;
    return n;
}

// A number as ffprobe prints it. An empty answer becomes -1, which no duration is, where std::stod
// would throw.
double number(const std::string& s) {
    return s.empty() ? -1.0 : std::stod(s);
}

// The recording and its folder are static and live as long as the suite; `dir` and `tmp` are new
// for each test, since gtest builds a new fixture object every time. A test must not change
// s_video, because the tests after it read the same file.
class Cli : public ::testing::Test {
  protected:
    // Three different pictures of 12 s each make 36 s with hard changes at 12 and 24 s. The tone
    // sounds where mod(t,9) is above 6, so at 6-9, 15-18, 24-27 and 33-36 s, and the rest is
    // silent: loud and quiet parts for the analysis to tell apart. The space in the file name
    // takes such a path through every run that uses it.
    static void SetUpTestSuite() {
        s_dir = new ScratchDir();
        s_video = s_dir->file("short match.mp4");
        brelvik::testing::ffmpeg_make(
            {"-f", "lavfi", "-i",
             "testsrc2=s=160x120:r=25:d=12[a];color=c=red:s=160x120:r=25:d=12[b];"
             "testsrc=s=160x120:r=25:d=12[c];[a][b][c]concat=n=3,format=yuv420p",
             "-f", "lavfi", "-i", "aevalsrc='0.5*sin(2*PI*600*t)*gt(mod(t,9),6)':s=48000:d=36",
             "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", s_video});
    }
    static void TearDownTestSuite() { delete s_dir; }
    // Starts brelvik-cli (scratch folders in tmp) and reads its standard error until the first
    // segment is reported or it ends; returns what it said.
    std::string start_until_first_segment(QProcess& p, const std::vector<std::string>& args) {
        // The tool keeps the environment of the tests, with only TMPDIR replaced; an environment
        // built from nothing would lack PATH and the like. It has to be set before start() to have
        // an effect.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(tmp.string()));
        p.setProcessEnvironment(env);
        QStringList list;
        for (const std::string& a : args) list << QString::fromStdString(a);
        // The arguments go over as a list, without a shell, so paths with spaces need no quoting.
        p.start(BRELVIK_CLI, list);
        std::string err;
        // The empty text makes the caller's check for "OK 1/" fail, so a tool that did not start
        // needs no report of its own.
        if (!p.waitForStarted()) return err;
        // The search covers all the text so far, because "OK 1/" may arrive split over two reads.
        // The 1000 ms limit a single wait, after which the process state is looked at again, so
        // the loop also ends when the tool stops without having reported a segment.
        while (err.find("OK 1/") == std::string::npos && p.state() == QProcess::Running) {
            p.waitForReadyRead(1000);
            err += p.readAllStandardError().toStdString();
        }
        return err;
    }
    // `tmp` lies inside `dir`, so a test that counts the entries of `dir` has to count this folder
    // too.
    void SetUp() override {
        tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
    }
    static ScratchDir* s_dir;
    static std::string s_video;
    ScratchDir dir;
    fs::path tmp;
};
ScratchDir* Cli::s_dir = nullptr;
std::string Cli::s_video;

}  // namespace

TEST_F(Cli, end_to_end_on_a_short_recording) {
    const std::string out = dir.file("out.mp4");
    // The standard engine is asked for by name, as a run without --standard uses the fast one.
    const CliRun r = cli({s_video, "-o", out, "--standard", "--set", "target_min=5", "--set",
                          "preset_enc=ultrafast"},
                         tmp);
    ASSERT_EQ(r.code, 0) << r.err;
    // Standard output begins with the path of the result, so a script can take it from there; the
    // progress and the log go to standard error.
    EXPECT_EQ(r.out.rfind(out + "  (", 0), 0u) << r.out;
    EXPECT_NE(r.err.find("Auto-fit: HTop%="), std::string::npos);
    EXPECT_NE(r.err.find("Output: " + out), std::string::npos);
    EXPECT_NE(r.err.find("\n55%  (0:"), std::string::npos);  // not a terminal: a line per stage
    EXPECT_EQ(probe(out, "stream=codec_name", "v"), "h264");
    EXPECT_EQ(probe(out, "stream=codec_name", "a"), "aac");
    // The scratch folder has to be gone after a successful run as well, not only after an
    // interrupted one.
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Cli, fast_mode_is_the_default_says_so_and_matches_the_standard_length) {
    const std::string standard = dir.file("standard.mp4");
    const std::string fast = dir.file("fast.mp4");
    const CliRun s =
        cli({s_video, "-o", standard, "--standard", "--set", "preset_enc=ultrafast"}, tmp);
    // The same command without --standard: the default itself is under test, so no option may name
    // the mode here.
    const CliRun f = cli({s_video, "-o", fast, "--set", "preset_enc=ultrafast"}, tmp);
    ASSERT_EQ(s.code, 0) << s.err;
    ASSERT_EQ(f.code, 0) << f.err;
    EXPECT_NE(f.err.find("[i] Fast mode: one pass for all four analyses."), std::string::npos);
    EXPECT_NE(
        f.err.find("[i] Fast mode: the recording is read once and every frame is encoded once"),
        std::string::npos);
    EXPECT_EQ(s.err.find("Fast mode"), std::string::npos);
    EXPECT_NE(f.err.find(" elapsed"), std::string::npos);
    // The two engines need not agree to the frame: 0.3 s is seven and a half frames at 25 frames a
    // second.
    EXPECT_NEAR(number(probe(fast, "format=duration")), number(probe(standard, "format=duration")),
                0.3);
}

TEST_F(Cli, default_output_and_quiet) {
    // A name with two extensions: only the last one is taken off, so "copy.mkv.mp4" gives
    // "copy.mkv_smart.mp4", beside the input as no -o is given.
    fs::copy_file(s_video, dir.path() / "copy.mkv.mp4");
    const CliRun r =
        cli({dir.file("copy.mkv.mp4"), "-q", "--level", "5", "--set", "preset_enc=ultrafast"}, tmp);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.path() / "copy.mkv_smart.mp4"));
    // With -q no line may end in a percentage, but the segment lines stay; level 5 is there so
    // that at least one of them is a cut.
    EXPECT_EQ(r.err.find("%\n"), std::string::npos);
    EXPECT_NE(r.err.find("(CUT)"), std::string::npos);
}

TEST_F(Cli, analysis_file_round_trip_gives_the_same_output) {
    const std::string json = dir.file("analysis.json");
    // The auto-fit is off so that the percentages stay as set, which is why hi_top_pct can be
    // compared with the fixed value 22 below.
    const CliRun a =
        cli({s_video, "--analyze-only", "--analysis-json", json, "--set", "auto_fit=false"}, tmp);
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_NE(a.out.find("segments (H="), std::string::npos) << a.out;
    std::ifstream f(json);
    const nlohmann::json doc = nlohmann::json::parse(f);
    EXPECT_EQ(doc["version"], 1);
    EXPECT_EQ(doc["input"], s_video);
    EXPECT_EQ(doc["parameters"]["auto_fit"], false);
    EXPECT_EQ(doc["parameters"]["speed_m"], 6.0);
    EXPECT_EQ(doc["parameters"]["speech_sens"], 0.5);
    EXPECT_EQ(doc["hi_top_pct"], 22);
    EXPECT_FALSE(doc["windows"].empty());
    EXPECT_FALSE(doc["timeline"].empty());

    const std::string direct = dir.file("direct.mp4");
    const std::string from_file = dir.file("from_file.mp4");
    const CliRun d = cli(
        {s_video, "-o", direct, "--set", "auto_fit=false", "--set", "preset_enc=ultrafast"}, tmp);
    // This run is not given auto_fit=false: the plan comes from the file, and the check above
    // shows that the file records the setting.
    const CliRun b = cli(
        {s_video, "-o", from_file, "--from-analysis", json, "--set", "preset_enc=ultrafast"}, tmp);
    ASSERT_EQ(d.code, 0) << d.err;
    ASSERT_EQ(b.code, 0) << b.err;
    // The audio stage is never announced, so the build took the saved plan and did not analyse
    // again.
    EXPECT_EQ(b.err.find("Audio analysis"), std::string::npos);
    // 0.04 s is one frame of this recording at 25 frames a second.
    EXPECT_NEAR(number(probe(from_file, "format=duration")),
                number(probe(direct, "format=duration")), 0.04);
}

TEST_F(Cli, the_auto_fit_gives_the_same_plan_from_any_start) {
    // Seven minutes fitted to five: the same run twice writes the same cut, and the percentages
    // the fit starts from do not change how close it comes.
    const std::string video = dir.file("seven minutes.mkv");
    // The loud tone fills the last 6 s of every 23 s over a faint steady one, so the seven minutes
    // hold some eighteen loud stretches for the fit to choose among. Small pictures at 10 frames a
    // second keep the making and the analysis short.
    brelvik::testing::ffmpeg_make(
        {"-f", "lavfi", "-i", "testsrc2=s=64x48:r=10:d=420,format=yuv420p", "-f", "lavfi", "-i",
         "aevalsrc='0.5*sin(2*PI*600*t)*gt(mod(t,23),17)+0.05*sin(2*PI*300*t)':s=16000:d=420",
         "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", video});
    // Runs the analysis only, writes its cut to `name` and returns the length the auto-fit
    // reports, or -1 when it reports none. The search for "est=" starts at the "Auto-fit: " line,
    // and std::stod stops by itself at the first character after the number.
    auto fit = [&](const std::string& name, const std::vector<std::string>& more) {
        // --no-cache makes every run analyse afresh; a remembered analysis would make equal
        // results prove nothing about the fit.
        std::vector<std::string> args = {video,          "--analyze-only", "--no-cache",  "--set",
                                         "target_min=5", "--export",       dir.file(name)};
        args.insert(args.end(), more.begin(), more.end());
        const CliRun r = cli(args, tmp);
        EXPECT_EQ(r.code, 0) << r.err;
        // Both streams are joined, so the check does not depend on which of them carries the line.
        const std::string said = r.out + r.err;
        const size_t at = said.find("Auto-fit: ");
        EXPECT_NE(at, std::string::npos) << said;
        const size_t est = said.find("est=", at);
        return est == std::string::npos ? -1.0 : std::stod(said.substr(est + 4));
    };
    const double first = fit("a.otio", {});
    // Rules out the -1 for a missing estimate, which would otherwise compare equal to another
    // missing one below.
    EXPECT_GT(first, 0.0);
    // An exact comparison of doubles is right here: both are read from printed text, so they are
    // equal when the log shows the same digits.
    EXPECT_EQ(fit("b.otio", {}), first);
    std::ifstream a(dir.file("a.otio")), b(dir.file("b.otio"));
    const std::string a_text((std::istreambuf_iterator<char>(a)), {});
    const std::string b_text((std::istreambuf_iterator<char>(b)), {});
    // Two files that could not be read would both give empty text and compare equal.
    EXPECT_FALSE(a_text.empty());
    // The names differ, so equal bytes also mean that the export holds neither its own name nor
    // anything else that changes from run to run.
    EXPECT_EQ(a_text, b_text);
    // One start lies above the usual 22 percent and the next far below it, so the fit has to
    // arrive at the same length from both sides.
    EXPECT_EQ(fit("c.otio", {"--set", "hi_top_pct=32", "--set", "mid_top_pct=92"}), first);
    EXPECT_EQ(fit("d.otio", {"--set", "hi_top_pct=5", "--set", "mid_top_pct=10"}), first);
}

TEST_F(Cli, bad_inputs_fail_with_one_line) {
    const std::string notes = dir.file("notes.txt");
    brelvik::testing::write_file(notes, "hello");
    const std::string broken = dir.file("broken.json");
    // Valid JSON with its fields in place; the one thing wrong is the gap from 4 to 5 s between
    // the segments, so the refusal must come from the check of the timeline. Its message counts
    // segments from 0, which makes the second one "segment 1".
    brelvik::testing::write_file(broken,
                                 R"({"version": 1, "input": "x", "duration": 10, "parameters": {},
        "hi_top_pct": 22, "mid_top_pct": 55, "estimate_sec": 3, "windows": [],
        "timeline": [{"start": 0, "end": 4, "cls": "H", "speech": false},
                     {"start": 5, "end": 9, "cls": "L", "speech": false}]})");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    // Code 1 stands for files that cannot be read, written or used, code 2 for a wrong command
    // line, which also gets the line about --help. The whole of standard error is compared, so any
    // additional line, such as one of progress, fails the case.
    const Case cases[] = {
        {{dir.file("missing.mp4")},
         1,
         "brelvik-cli: the input does not exist or is not a file: " + dir.file("missing.mp4") +
             "\n"},
        {{notes, "-o", dir.file("n.mp4")},
         1,
         "brelvik-cli: This file has no readable video. Choose another recording.\n"},
        {{s_video, "--bogus"},
         2,
         "brelvik-cli: unknown option --bogus\nTry 'brelvik-cli --help'.\n"},
        {{s_video, "--set", "crf=high"},
         2,
         "brelvik-cli: the value of crf must be a number (\"high\")\nTry 'brelvik-cli --help'.\n"},
        {{s_video, "--level", "9"},
         2,
         "brelvik-cli: the level must be a whole number from 1 to 5 (\"9\")\nTry 'brelvik-cli "
         "--help'.\n"},
        {{s_video, "-o", "/proc/no/way.mp4"},
         1,
         "brelvik-cli: The output cannot be written: /proc/no/way.mp4: No such file or directory. "
         "Choose another output file or folder.\n"},
        {{s_video, "--music", dir.file("nope.mp3")},
         1,
         "brelvik-cli: the music file does not exist: " + dir.file("nope.mp3") + "\n"},
        {{s_video, "--from-analysis", broken},
         1,
         "brelvik-cli: analysis file " + broken +
             ": timeline segment 1 does not start where the one before it ends (the timeline must "
             "be contiguous)\n"},
        {{s_video, "--from-analysis", notes},
         1,
         "brelvik-cli: analysis file " + notes + ": not valid JSON\n"},
    };
    for (const auto& c : cases) {
        // The cases run in order on the same `dir`, and none depends on what an earlier one did.
        const CliRun r = cli(c.args, tmp);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
    }
    const CliRun help = cli({"--help"}, tmp);
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out.rfind("Usage: brelvik-cli", 0), 0u);
    // The version is written out here, so a new one needs this line changed as well.
    EXPECT_EQ(cli({"--version"}, tmp).out, "brelvik-cli v4.4.1\n");
}

TEST_F(Cli, messages_follow_the_language) {
    // This run comes before x.txt is written, so it meets a missing input and ends with 1. The
    // next one finds the file and gets as far as looking for a video in it.
    const CliRun r = cli({dir.file("x.txt"), "--lang", "de"}, tmp);
    brelvik::testing::write_file(dir.file("x.txt"), "x");
    const CliRun de = cli({dir.file("x.txt"), "--lang", "de", "-o", dir.file("x.mp4")}, tmp);
    // The German form of the message that bad_inputs_fail_with_one_line checks in English.
    EXPECT_EQ(
        de.err,
        "brelvik-cli: Diese Datei hat kein lesbares Video. Bitte eine andere Aufnahme wählen.\n");
    EXPECT_EQ(r.code, 1);
}

TEST_F(Cli, interrupt_ends_the_tool_and_removes_the_scratch_folder) {
    const std::string long_video = dir.file("long.mp4");
    // Four minutes of larger pictures, encoded below with a slower preset, keep the tool busy well
    // after its first segment, so that the signal arrives in the middle of the work.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=240", "-f",
                                   "lavfi", "-i", "sine=d=240", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-c:a", "aac", long_video});
    QProcess p;
    const std::string err = start_until_first_segment(
        p, {long_video, "-o", dir.file("long_out.mp4"), "--set", "auto_fit=false", "--set",
            "preset_enc=medium", "--set", "speed_h=0.5"});
    ASSERT_NE(err.find("OK 1/"), std::string::npos) << err;
    // One folder must be there before the signal; without this check the count of 0 afterwards
    // could also mean that none was ever made.
    ASSERT_EQ(scratch_folders(tmp), 1);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    // 130 is 128 plus 2, the number of SIGINT, as shells report it. The tool has to catch the
    // signal and exit with this code itself, since exitCode() holds a valid value only after a
    // normal exit.
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(scratch_folders(tmp), 0);
    // No ffmpeg of this run is left behind.
    QThread::msleep(200);
    // Looks through the command lines of all processes for a path in this run's scratch folder.
    // `tmp` belongs to this test alone, so an ffmpeg of another test running at the same time does
    // not match.
    for (const auto& e : fs::directory_iterator("/proc")) {
        // Entries of /proc that are not processes, or whose process has just ended, cannot be
        // opened and give an empty line, which matches nothing.
        std::ifstream cmd(e.path() / "cmdline");
        std::string line((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
        EXPECT_EQ(line.find(tmp.string() + "/smart_"), std::string::npos) << e.path();
    }
}

TEST_F(Cli, the_timeline_picture_comes_in_the_asked_size_and_a_remembered_analysis_is_the_same) {
    // Points the tool's cache into this test's folder, so that it starts empty and the user's own
    // is left alone.
    setenv("XDG_CACHE_HOME", (dir.path() / "cache").c_str(), 1);
    const fs::path kept = dir.path() / "cache" / "Kalvora" / "Brelvik";
    const std::string png = dir.file("plan.png");
    const std::string cold = dir.file("cold.json");
    const std::string warm = dir.file("warm.json");

    // This run has to come first: only while the cache has not been made yet can the missing
    // folder show that --no-cache writes nothing there.
    const CliRun off = cli({s_video, "--analyze-only", "--no-cache", "--timeline-png", png}, tmp);
    ASSERT_EQ(off.code, 0) << off.err;
    EXPECT_FALSE(fs::exists(kept));
    QImage picture(QString::fromStdString(png));
    EXPECT_EQ(picture.size(), QSize(1600, 220));
    // The strip is drawn: the middle of the bar is not the white background.
    EXPECT_NE(picture.pixelColor(800, 60), QColor(Qt::white));

    // The engine that announces a stage at a fixed point, so that the two runs compare.
    const CliRun first = cli({s_video, "--standard", "--analyze-only", "--analysis-json", cold,
                              "--timeline-png", png, "--timeline-size", "640x120"},
                             tmp);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_EQ(QImage(QString::fromStdString(png)).size(), QSize(640, 120));
    ASSERT_TRUE(fs::exists(kept));
    // One analysis leaves one entry, the one the second run can start from.
    EXPECT_EQ(std::distance(fs::directory_iterator(kept), fs::directory_iterator()), 1);

    const CliRun second =
        cli({s_video, "--standard", "--analyze-only", "--analysis-json", warm}, tmp);
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, first.out);
    // The same stages are announced at the same progress (the times differ).
    const auto without_times = [](const std::string& text) {
        // Cuts each line at the first two spaces followed by a bracket, so "55%  (0:03" becomes
        // "55%". A line without them stays whole, because find() then returns npos and substr()
        // takes everything.
        std::string out;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);)
            out += line.substr(0, line.find("  (")) + "\n";
        return out;
    };
    EXPECT_EQ(without_times(second.err), without_times(first.err));
    // Compared as parsed values, so layout does not count; a remembered analysis must give the
    // same numbers as a fresh one, down to the last digit.
    EXPECT_EQ(nlohmann::json::parse(brelvik::testing::read_file(warm)),
              nlohmann::json::parse(brelvik::testing::read_file(cold)));

    // From a saved analysis, with the default size.
    const std::string from_saved = dir.file("saved plan.png");
    // The plan comes from a file here and the earlier --timeline-size is not repeated, so the
    // picture has to return to 1600x220.
    const CliRun built = cli({s_video, "--from-analysis", cold, "-o", dir.file("out.mp4"), "--set",
                              "preset_enc=ultrafast", "--timeline-png", from_saved},
                             tmp);
    ASSERT_EQ(built.code, 0) << built.err;
    EXPECT_EQ(QImage(QString::fromStdString(from_saved)).size(), QSize(1600, 220));
}

TEST_F(Cli, a_timeline_picture_that_cannot_be_written_is_refused_before_the_analysis) {
    const std::string out = dir.file("out.mp4");
    const std::string png = dir.file("plan.png");
    // In turn: the picture would replace the recording, it would be the same file as the output,
    // its folder does not exist, the size lacks a height, and the size is too small. Only the
    // missing folder is a matter of files and gives 1; the others are wrong command lines and give
    // 2.
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--analyze-only", "--timeline-png", s_video}, 2},
        {{"-o", out, "--timeline-png", out}, 2},
        {{"--analyze-only", "--timeline-png", dir.file("no such folder/plan.png")}, 1},
        {{"--analyze-only", "--timeline-png", png, "--timeline-size", "1600"}, 2},
        {{"--analyze-only", "--timeline-png", png, "--timeline-size", "20x10"}, 2},
    };
    // The first case names the recording itself as the picture. Its bytes are kept to show that it
    // was not touched, which matters for the later tests as well.
    const std::string before = brelvik::testing::read_file(s_video);
    for (const auto& c : cases) {
        std::vector<std::string> args = {s_video};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = cli(args, tmp);
        // args[2] is the third argument, so each case needs at least three.
        EXPECT_EQ(r.code, c.code) << c.args[2] << "\n" << r.err;
        EXPECT_EQ(r.err.rfind("brelvik-cli: ", 0), 0u) << r.err;
        // The tool says "Duration:" once it has begun on a recording, so its absence shows that
        // the refusal came first.
        EXPECT_EQ(r.err.find("Duration:"), std::string::npos) << r.err;
    }
    EXPECT_EQ(brelvik::testing::read_file(s_video), before);
    EXPECT_FALSE(fs::exists(png));
    EXPECT_FALSE(fs::exists(out));
}

// A chat log: refused before any analysis when it is of no known kind, or its times lie past the
// recording; else counted, named in the log and kept in the analysis file with its settings,
// which a run without one does not write.
TEST_F(Cli, a_chat_log_is_checked_first_and_kept_in_the_analysis_file) {
    const std::string bad = dir.file("notes.csv");
    std::ofstream(bad) << "time,message\n0:01,ok\nlater,what\n";
    const CliRun refused = cli({s_video, "--analyze-only", "--chat", bad}, tmp);
    EXPECT_EQ(refused.code, 1);
    EXPECT_NE(refused.err.find(bad + ", line 3:"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.err.find("Audio analysis"), std::string::npos) << "before the analysis";

    const std::string late = dir.file("late.csv");
    std::ofstream(late) << "1.0,hi\n9:00:00,bye\n";
    const CliRun outside = cli({s_video, "--analyze-only", "--no-cache", "--chat", late}, tmp);
    EXPECT_EQ(outside.code, 1);
    EXPECT_NE(outside.err.find(late + ", line 2:"), std::string::npos) << outside.err;
    EXPECT_EQ(outside.err.find("Audio analysis"), std::string::npos) << "before the analysis";

    const std::string good = dir.file("good.csv");
    std::ofstream(good) << "1.0,hi\n1.5,KEKW\n2.0,gg\n";
    const std::string with = dir.file("with.json"), without = dir.file("without.json");
    const CliRun ran = cli({s_video, "--analyze-only", "--no-cache", "--chat", good, "--set",
                            "chat_delay=2", "--analysis-json", with},
                           tmp);
    ASSERT_EQ(ran.code, 0) << ran.err;
    EXPECT_NE(ran.err.find("Chat log: " + good + " (3 messages)"), std::string::npos) << ran.err;
    const auto doc = nlohmann::json::parse(brelvik::testing::read_file(with));
    EXPECT_EQ(doc["chat"]["file"], good);
    EXPECT_EQ(doc["chat"]["messages"], 3);
    EXPECT_EQ(doc["parameters"]["chat_delay"], 2.0);
    // w_chat is not set on the command line, so this is its default; chat_delay above is the value
    // that was given.
    EXPECT_EQ(doc["parameters"]["w_chat"], 40);
    // The same analysis without --chat: neither the "chat" entry nor any of the three chat
    // settings may be in its file.
    ASSERT_EQ(cli({s_video, "--analyze-only", "--analysis-json", without}, tmp).code, 0);
    const auto plain = nlohmann::json::parse(brelvik::testing::read_file(without));
    EXPECT_FALSE(plain.contains("chat"));
    for (const char* key : {"w_chat", "chat_delay", "chat_words"})
        EXPECT_FALSE(plain["parameters"].contains(key)) << key;
}

TEST_F(Cli, exports_for_editors_are_written_with_the_analysis_and_checked_before_it) {
    const std::vector<std::string> names = {"cut.otio", "cut.fcpxml", "cut.xml", "cut.edl",
                                            "cut.mlt"};
    std::vector<std::string> args = {s_video, "--analyze-only"};
    // One run writes all five, each in the format its extension names.
    for (const std::string& n : names) args.insert(args.end(), {"--export", dir.file(n)});
    const CliRun r = cli(args, tmp);
    ASSERT_EQ(r.code, 0) << r.err;
    for (const std::string& n : names) {
        EXPECT_GT(fs::file_size(dir.file(n)), 200u) << n;
    }
    // The title is the name the output would get by default, without its extension, although no
    // video is made here.
    EXPECT_NE(brelvik::testing::read_file(dir.file("cut.edl")).find("TITLE: short match_smart"),
              std::string::npos);
    // The MLT file's sped-up sound plays at a raised pitch, which the log says once, when the
    // sped-up parts are heard.
    const std::string note = "[i] In the MLT file the sped-up parts' sound plays at the raised";
    EXPECT_EQ(r.err.find(note), std::string::npos) << "the sped-up parts are muted";
    const CliRun heard = cli({s_video, "--analyze-only", "--set", "audio_low_mode=Speed", "--set",
                              "audio_mid_mode=Speed", "--export", dir.file("heard.mlt"), "--export",
                              dir.file("heard.otio")},
                             tmp);
    ASSERT_EQ(heard.code, 0) << heard.err;
    const size_t said = heard.err.find(note);
    EXPECT_NE(said, std::string::npos) << heard.err;
    // Searches again from just after the first match; the second export of this run, the OTIO
    // file, must not bring the note a second time.
    EXPECT_EQ(heard.err.find(note, said + 1), std::string::npos) << "once, for the MLT file";
    // --export-relative: the EDL's comment names the recording from the export's folder.
    const CliRun relative =
        cli({s_video, "--analyze-only", "--export-relative", "--export", dir.file("rel.edl")}, tmp);
    ASSERT_EQ(relative.code, 0) << relative.err;
    const std::string edl = brelvik::testing::read_file(dir.file("rel.edl"));
    // Worked out from the two paths alone, without looking at the disk. The recording lies in the
    // suite's folder and the export in the test's, so the expected path has to lead from one to
    // the other.
    const std::string expected =
        fs::path(s_video).lexically_relative(fs::path(dir.file("rel.edl")).parent_path()).string();
    EXPECT_NE(edl.find("* SOURCE FILE: " + expected + "\n"), std::string::npos) << edl;
    EXPECT_EQ(edl.find("* SOURCE FILE: /"), std::string::npos) << "no absolute path";

    // An unknown kind, another file of the run, or one file twice: refused before anything
    // runs.
    const struct {
        std::vector<std::string> args;
        int code;
        const char* says;
    } refused[] = {
        {{"--export", dir.file("cut.aaf")}, 2, "unknown export format"},
        {{"--analysis-json", dir.file("a.xml"), "--export", dir.file("a.xml")},
         2,
         "names the analysis file"},
        {{"--export", dir.file("twice.edl"), "--export", dir.file("twice.edl")}, 2, "another file"},
        {{"--export", dir.file("no such folder/cut.edl")}, 1, "cannot write the editor export"},
    };
    // `says` is only a part of the message, as the rest holds paths that change from run to run.
    for (const auto& c : refused) {
        std::vector<std::string> a = {s_video, "--analyze-only"};
        a.insert(a.end(), c.args.begin(), c.args.end());
        const CliRun bad = cli(a, tmp);
        EXPECT_EQ(bad.code, c.code) << bad.err;
        EXPECT_NE(bad.err.find(c.says), std::string::npos) << bad.err;
        EXPECT_EQ(bad.err.find("Duration:"), std::string::npos) << bad.err;
    }
    // Refused as a whole: the first of the two equal names was not written either.
    EXPECT_FALSE(fs::exists(dir.file("twice.edl")));
}

TEST_F(Cli, a_folder_is_done_file_by_file_and_a_broken_one_does_not_stop_the_rest) {
    // The digits fix the order, with the broken file in the middle so that one good file comes
    // before it and one after. "3 final.MKV" has its extension in capitals and still counts as a
    // video; notes.txt does not, so the run has three inputs.
    const fs::path in = dir.path() / "evening";
    fs::create_directories(in / "older");
    brelvik::testing::make_clip((in / "1 warmup.mp4").string(), 6.0);
    brelvik::testing::write_file(in / "2 broken.mp4", "this is not a video");
    brelvik::testing::make_clip((in / "3 final.MKV").string(), 6.0);
    brelvik::testing::make_clip((in / "older" / "0 old.mp4").string(), 4.0);
    brelvik::testing::write_file(in / "notes.txt", "not a video either");
    const fs::path out = dir.path() / "highlights";
    const fs::path json = dir.path() / "analyses";
    // With a folder as input, -o and --analysis-json name folders too. Neither exists yet, so the
    // tool has to make them, and each file inside is named after its recording.
    const CliRun r = cli({in.string(), "-o", out.string(), "--analysis-json", json.string(),
                          "--set", "preset_enc=ultrafast"},
                         tmp);
    // One failed input is enough for exit code 1, although the other two were done.
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(fs::exists(out / "1 warmup_smart.mp4"));
    EXPECT_TRUE(fs::exists(out / "3 final_smart.mp4"));
    EXPECT_FALSE(fs::exists(out / "2 broken_smart.mp4"));
    EXPECT_FALSE(fs::exists(out / "0 old_smart.mp4"));  // not recursive
    EXPECT_TRUE(fs::exists(json / "1 warmup.json"));
    EXPECT_TRUE(fs::exists(json / "3 final.json"));
    // One line per input in the summary, in name order, the broken one failed.
    const std::string summary = r.out;
    const size_t first = summary.find("1 warmup.mp4  →  " + (out / "1 warmup_smart.mp4").string());
    const size_t second = summary.find("2 broken.mp4  →  FAILED (exit 1)");
    const size_t third = summary.find("3 final.MKV  →  " + (out / "3 final_smart.mp4").string());
    ASSERT_NE(first, std::string::npos) << summary;
    ASSERT_NE(second, std::string::npos) << summary;
    ASSERT_NE(third, std::string::npos) << summary;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_NE(summary.find("2 of 3 done"), std::string::npos) << summary;
    // The progress says which file it is about.
    EXPECT_NE(r.err.find("file 2/3  "), std::string::npos);
    // The newline in front means that the last file's 100% starts a line of its own.
    EXPECT_NE(r.err.find("\nfile 3/3  100%"), std::string::npos) << r.err;

    // With --recursive the subfolder's recording comes too (analysis only, for speed).
    const CliRun deep = cli({in.string(), "--recursive", "--analyze-only"}, tmp);
    // The broken file fails again, so the code is still 1; with the old recording there are now
    // four inputs, of which three succeed.
    EXPECT_EQ(deep.code, 1);
    EXPECT_NE(deep.out.find("0 old.mp4  →  duration"), std::string::npos) << deep.out;
    EXPECT_NE(deep.out.find("3 of 4 done"), std::string::npos) << deep.out;
}

TEST_F(Cli, several_inputs_are_refused_before_any_work_when_their_outputs_would_clash) {
    // The two differ only in their extension, so both would become match_smart.mp4 in the same
    // folder.
    const std::string a = dir.file("match.mp4");
    const std::string b = dir.file("match.mkv");
    fs::copy_file(s_video, a);
    fs::copy_file(s_video, b);
    const std::string file_out = dir.file("one.mp4");
    brelvik::testing::write_file(file_out, "keep me");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{a, b}, "would both write"},
        {{a, s_video, "-o", file_out}, "-o must name a folder"},
        {{a, s_video, "--export", dir.file("x.edl")}, "--export takes a single INPUT"},
        {{dir.path().string() + "/empty"}, "no video files in the folder"},
        {{a, dir.file("other/match.mp4"), "--analysis-json", dir.file("analyses")},
         "would both write"},
    };
    // The table above only holds paths, so the folders and the second match.mp4 can still be made
    // here, before the loop uses them.
    fs::create_directories(dir.path() / "empty");
    fs::create_directories(dir.path() / "other");
    fs::copy_file(s_video, dir.path() / "other" / "match.mp4");
    for (const auto& c : cases) {
        const CliRun r = cli(c.args, tmp);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Duration:"), std::string::npos) << r.err;
    }
    EXPECT_EQ(brelvik::testing::read_file(file_out), "keep me");
    EXPECT_FALSE(fs::exists(dir.file("match_smart.mp4")));
    // Not even the folder for the analyses is made before the clash is found.
    EXPECT_FALSE(fs::exists(dir.file("analyses")));
}

TEST_F(Cli, ctrl_c_in_a_folder_run_ends_the_current_file_and_skips_the_rest) {
    // Two long recordings, so that the signal arrives during the first and the second is still
    // waiting.
    const fs::path in = dir.path() / "evening";
    fs::create_directories(in);
    for (const char* name : {"1 first.mp4", "2 second.mp4"}) {
        brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=60", "-f",
                                       "lavfi", "-i", "sine=d=60", "-c:v", "libx264", "-preset",
                                       "ultrafast", "-c:a", "aac", (in / name).string()});
    }
    const fs::path out = dir.path() / "highlights";
    QProcess p;
    std::string err = start_until_first_segment(
        p, {in.string(), "-o", out.string(), "--no-cache", "--set", "auto_fit=false", "--set",
            "preset_enc=medium", "--set", "speed_h=0.5"});
    ASSERT_NE(err.find("file 1/2"), std::string::npos) << err;
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(30000));
    // Adds what was said after the first segment; without it, the search for "file 2/2" would miss
    // everything printed after the signal.
    err += p.readAllStandardError().toStdString();
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(err.find("file 2/2"), std::string::npos) << err;
    // is_empty() throws for a missing folder, so `out` must have been made; being empty, it holds
    // no half-written video of the first file either.
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Cli, list_tracks_names_every_audio_track_and_does_nothing_else) {
    const std::string two = dir.file("two tracks.mkv");
    // Without the -map options ffmpeg would keep only one of the two sounds. Its stream numbers in
    // -metadata start at 0, while the tool's list starts at 1. The first track gets no language,
    // to show that the list then leaves that part out.
    brelvik::testing::ffmpeg_make({"-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=s=160x120:r=10:d=3",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=f=300:d=3,aformat=channel_layouts=stereo",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=f=600:d=3",
                                   "-map",
                                   "0",
                                   "-map",
                                   "1",
                                   "-map",
                                   "2",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-c:a",
                                   "aac",
                                   "-metadata:s:a:0",
                                   "title=Game",
                                   "-metadata:s:a:1",
                                   "title=Voice chat",
                                   "-metadata:s:a:1",
                                   "language=eng",
                                   two});
    const CliRun r = cli({two, "--list-tracks"}, tmp);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "1: 2 channels, \"Game\"\n2: 1 channel, eng, \"Voice chat\"\n");
    EXPECT_EQ(r.err, "");
    // The two entries are the recording and `tmp`, so the listing wrote nothing beside the input.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    const std::string silent = dir.file("silent.mp4");
    brelvik::testing::make_clip(silent, 2.0, false);
    const CliRun none = cli({silent, "--list-tracks"}, tmp);
    // A recording without sound is no error: the list on standard output is empty, and the remark
    // goes to standard error.
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "");
    EXPECT_NE(none.err.find("has no audio tracks"), std::string::npos);
    // The option takes one recording; two are a wrong command line.
    EXPECT_EQ(cli({two, silent, "--list-tracks"}, tmp).code, 2);
}

TEST_F(Cli, the_progress_goes_on_through_the_join_with_the_time_left) {
    // A slow preset on larger pictures, so that the join lasts a few progress reports.
    const std::string video = dir.file("wide.mp4");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=25:d=16", "-f",
                                   "lavfi", "-i", "sine=f=500:d=16", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-shortest", video});
    const CliRun r = cli(
        {video, "--no-cache", "--set", "preset_enc=medium", "-o", dir.file("wide_out.mp4")}, tmp);
    ASSERT_EQ(r.code, 0) << r.err;
    // The percentages said after the last clip: they climb from the clips' share to the end,
    // each but the last with the time left.
    const size_t last_clip = r.err.rfind("\nOK ");
    ASSERT_NE(last_clip, std::string::npos) << r.err;
    std::istringstream after(r.err.substr(last_clip + 1));
    std::vector<int> percentages;
    int with_time_left = 0;
    for (std::string line; std::getline(after, line);) {
        // Only progress lines have a percent sign, two spaces and a bracket. With a single input
        // they start with the number itself, without "file 1/2" in front, so std::stoi can read it
        // from the start of the line.
        const size_t pct = line.find("%  (");
        if (pct == std::string::npos) continue;
        percentages.push_back(std::stoi(line.substr(0, pct)));
        with_time_left += line.find(" left)") != std::string::npos ? 1 : 0;
    }
    ASSERT_GE(percentages.size(), 3u) << r.err;
    EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
    // The clips must leave a share for the join: if they already reached 100, nothing would be
    // left to climb.
    EXPECT_LT(percentages.front(), 100);
    EXPECT_EQ(percentages.back(), 100);
    // Of the at least three reports the last has no time left to tell, which leaves at least two
    // that do.
    EXPECT_GE(with_time_left, 2) << r.err;
}
