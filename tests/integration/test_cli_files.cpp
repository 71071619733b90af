// The command line never loses or fakes a file, even when things go wrong around it: full disks,
// a tool that reports success over a broken file, hand-edited analysis files, paths that cross,
// odd names and temporary folders, and a program killed outright. The real brelvik-cli binary.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/cli_runner.h"
#include "support/cli_test.h"
#include "support/media_gen.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using brelvik::testing::cli;
using brelvik::testing::CliRun;
using brelvik::testing::kQuick;
using brelvik::testing::leftovers;
using brelvik::testing::read_file;
using brelvik::testing::ScratchDir;
using brelvik::testing::with;
using brelvik::testing::write_file;

namespace {

// Whether any running process has `text` in its command line.
bool running_with(const std::string& text) {
    // /proc has one folder per process. Its other entries have no cmdline inside, so they read as
    // empty text and do not match.
    for (const auto& e : fs::directory_iterator("/proc")) {
        // A process may end between the listing and this open. The stream then fails and gives
        // empty text, which counts as not running.
        std::ifstream f(e.path() / "cmdline", std::ios::binary);
        std::string cmd((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The arguments are separated by zero bytes, so the text must lie within one argument.
        // This test's own process is searched too, so the text must not be in its command line. A
        // process that has ended but is not yet reaped has an empty command line and does not
        // match.
        if (cmd.find(text) != std::string::npos) return true;
    }
    return false;
}

// A copy of the program whose own bin/ folder holds the given ffmpeg and the real ffprobe.
std::string program_with_ffmpeg(const fs::path& folder, const std::string& ffmpeg_script) {
    // Use a new folder for each call: copy_file and create_symlink throw when their target is
    // already there.
    fs::create_directories(folder / "bin");
    fs::copy_file(BRELVIK_CLI, folder / "brelvik-cli");
    write_file(folder / "bin" / "ffmpeg", ffmpeg_script);
    // The script is written as a plain file and could not be started without the execute bits.
    fs::permissions(folder / "bin" / "ffmpeg", fs::perms(0755));
    // A link to the ffprobe found through the test's PATH, so probing gives true answers and only
    // ffmpeg misbehaves.
    fs::create_symlink(QStandardPaths::findExecutable("ffprobe").toStdString(),
                       folder / "bin" / "ffprobe");
    return (folder / "brelvik-cli").string();
}

// Runs a chosen copy of the program instead of the usual one, with its own temporary folder. The
// entries of env_more go into its environment, such as an empty PATH.
CliRun run_program(const std::string& program, const std::vector<std::string>& args,
                   const fs::path& tmp, const std::map<QString, QString>& env_more = {}) {
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    return brelvik::testing::run_in(QString::fromStdString(program), list, tmp, {}, env_more);
}

// The scratch folder, the temporary folder and the test recording come from the base class. The
// tests look into both folders afterwards for files left behind.
class CliFiles : public brelvik::testing::CliTest {
  protected:
    // A saved analysis of the test recording.
    std::string saved_analysis() {
        // A fixed name: a second call within one test writes to the same path.
        const std::string json = dir.file("saved.json");
        const CliRun r = cli(
            with({s_video, "-q", "--analyze-only", "--no-cache", "--analysis-json", json}, kQuick),
            tmp);
        // A failed run is recorded but does not stop the caller, who still gets the path and may
        // then fail on reading it.
        EXPECT_EQ(r.code, 0) << r.err;
        return json;
    }
};

}  // namespace

TEST_F(CliFiles, a_tool_that_reports_success_over_a_broken_file_does_not_replace_the_old_one) {
    // A stand-in ffmpeg that fails the way ffmpeg 5.1 does on a full disk in its "+faststart"
    // pass: the final file is cut short (no index), and the exit status says 0.
    const std::string real = QStandardPaths::findExecutable("ffmpeg").toStdString();
    // The script runs the real ffmpeg with the same arguments, keeps its exit status, and lets the
    // loop leave the last argument, the output path, in $last. Only a name like
    // .best.partial-1.mp4 is cut to 3000 bytes, so intermediate files stay whole and the build
    // gets as far as its final file. It is made once, before the loop, because the copy cannot be
    // repeated into the same folder.
    const std::string program = program_with_ffmpeg(dir.path() / "prog", "#!/bin/sh\n\"" + real +
                                                                             "\" \"$@\"\nrc=$?\n"
                                                                             "for a; do last=$a; "
                                                                             "done\ncase \"$last\" "
                                                                             "in *.partial-*.mp4) "
                                                                             "truncate -s 3000 "
                                                                             "\"$last\";; esac\n"
                                                                             "exit $rc\n");
    for (const char* engine : {"--standard", "--fast"}) {
        const fs::path out = dir.path() / "best.mp4";
        // Written anew for each engine, so both have an old file to lose.
        write_file(out, "yesterday's highlight");
        std::vector<std::string> args = with({s_video, "--no-cache", "-o", out.string()}, kQuick);
        // "--standard" is only a label for the run without --fast; it is not passed to the
        // program.
        if (std::string(engine) == "--fast") args.push_back("--fast");
        const CliRun r = run_program(program, args, tmp);
        EXPECT_EQ(r.code, 1) << engine << r.err;
        // Standard output is where a finished file is named, so naming it here would claim a
        // success.
        EXPECT_EQ(r.out.find("best.mp4"), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("cannot be read back"), std::string::npos) << r.err;
        // The exit status of the tool alone would have let the cut file replace this one. The old
        // content shows that the new file was read back before it took the name.
        EXPECT_EQ(read_file(out), "yesterday's highlight") << engine;
        EXPECT_TRUE(leftovers(dir.path()).empty()) << engine;
        EXPECT_TRUE(leftovers(tmp).empty()) << engine;
    }
}

TEST_F(CliFiles, a_full_disk_keeps_the_analysis_file_exports_and_picture_that_stood_there) {
    // A small file system filled up; where this machine does not let the test mount one, it
    // cannot show anything.
    const fs::path full = dir.path() / "full";
    fs::create_directories(full);
    // Mounting needs rights that an ordinary user lacks, so the test skips there. 256 KiB is quick
    // to fill and leaves the real disk alone.
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
    // Unmounts however the test is left, before the scratch folder is removed around the mount.
    // MNT_DETACH takes the mount out of the tree even while something still has it open.
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{full};
    struct Case {
        std::string option;
        std::string name;
    };
    const Case cases[] = {{"--analysis-json", "plan.json"},
                          {"--export", "cut.otio"},
                          {"--export", "cut.edl"},
                          {"--timeline-png", "strip.png"}};
    // Written before the filler, while there is still room for them.
    for (const Case& c : cases) write_file(full / c.name, "kept from before");
    {
        // Fill what is left, to the last block.
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        // The stream turns false at the first write the file system refuses, which ends the loop.
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    }
    // Only the analysis is run, so the file named by the option is the one thing written to the
    // full disk. The recording and the temporary folder lie elsewhere.
    for (const Case& c : cases) {
        const CliRun r =
            cli(with({s_video, "-q", "--analyze-only", c.option, (full / c.name).string()}, kQuick),
                tmp);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        // Opening the target for writing would already have emptied it, so it must stay untouched
        // until a complete replacement exists.
        EXPECT_EQ(read_file(full / c.name), "kept from before") << c.name;
        EXPECT_TRUE(leftovers(full).empty()) << c.name;
    }
}

TEST_F(CliFiles, paths_that_cross_odd_names_and_odd_temporary_folders_are_refused_or_handled) {
    const std::string video = dir.file("x.mp4");
    fs::copy_file(s_video, video);
    // A real recording under the name that the batch case expects to clash with the output made
    // from x.mp4. Its content is compared at the end.
    fs::copy_file(s_video, dir.file("x_smart.mp4"));
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:d=3", dir.file("music.mp3")});
    write_file(dir.path() / "notes.mp4", "not a video at all");
    write_file(dir.path() / "a_file", "a file, not a folder");
    const std::string saved = saved_analysis();
    fs::copy_file(s_video, dir.path() / " spaced.mp4");
    // The line break is part of the folder name. A list file or a line of output that carries such
    // a path unescaped would be split in two.
    const fs::path line_break_tmp = dir.path() / "tmp\nwith a line break";
    fs::create_directories(line_break_tmp);
    // 245 + 4 = 249 characters, close to the usual limit of 255 bytes for a file name. A working
    // name made by just adding ".partial-" and more to it would be too long, so it has to be
    // shortened.
    const std::string long_name = std::string(245, 'n') + ".mp4";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string said;   // in standard error (or standard output when the run succeeds)
        fs::path tmp = {};  // the run's temporary folder when not the test's own
    };
    // Refused command lines end with 2; trouble found in a file or folder ends with 1. The names
    // are relative to the run's working folder, except the saved analysis, which is given as a
    // full path. The bitrate is too large for a signed 64-bit integer, so it tests the reading of
    // the number as well as its range.
    const Case cases[] = {
        {"analysis file onto the music",
         {"x.mp4", "--music", "music.mp3", "--analyze-only", "--analysis-json", "music.mp3"},
         2,
         "--analysis-json names the music file"},
        {"output onto the analysis file read",
         {"x.mp4", "--from-analysis", saved, "-o", saved},
         2,
         "the output names the analysis file read"},
        {"a batch output onto another input",
         {"x.mp4", "x_smart.mp4"},
         2,
         "which is an input of this run"},
        {"an analysis file made and read",
         {"x.mp4", "--from-analysis", saved, "--analysis-json", "again.json"},
         2,
         "--analysis-json cannot be used with --from-analysis"},
        {"an audio bitrate beyond any encoder",
         {"x.mp4", "--set", "ab=99999999999999999999k"},
         2,
         "a bitrate from 8k to 1024k"},
        {"tracks of a file that is no recording",
         {"notes.mp4", "--list-tracks"},
         1,
         "is not a recording"},
        {"temporary folder that is a file",
         {"x.mp4", "-o", "y.mp4"},
         1,
         "The folder for temporary files cannot be used",
         dir.path() / "a_file"},
        {"a name that begins with a space",
         {" spaced.mp4", "--analyze-only", "-q"},
         0,
         "duration 0:10.0"},
        {"an output name near the longest allowed", with({"x.mp4", "-q", "-o", long_name}, kQuick),
         0, long_name},
        {"a temporary folder with a line break", with({"x.mp4", "-q", "-o", "z.mp4"}, kQuick), 0,
         "z.mp4", line_break_tmp},
    };
    // Taken before the runs, so that the comparisons after the loop notice an overwrite by any of
    // the cases.
    const std::string music = read_file(dir.file("music.mp3"));
    const std::string second_input = read_file(dir.file("x_smart.mp4"));
    const std::string analysis = read_file(saved);
    for (const Case& c : cases) {
        // The scratch folder is the working folder here, which is what lets the cases use bare
        // names like x.mp4.
        const CliRun r = cli(c.args, c.tmp.empty() ? tmp : c.tmp, dir.path());
        EXPECT_EQ(r.code, c.code) << c.what << ": " << r.err;
        const std::string& said = c.code == 0 ? r.out : r.err;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        if (c.code != 0) {
            // Refused at once: nothing was measured.
            EXPECT_EQ(r.err.find("Audio analysis"), std::string::npos) << c.what;
            // One line break means the whole message is a single line, without a stack of further
            // errors from the tools.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        }
    }
    EXPECT_EQ(read_file(dir.file("music.mp3")), music);
    EXPECT_EQ(read_file(dir.file("x_smart.mp4")), second_input);
    EXPECT_EQ(read_file(saved), analysis);
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(leftovers(tmp).empty());
    // This folder was the temporary folder of one case only, so the check of the usual one does
    // not cover it.
    EXPECT_TRUE(leftovers(line_break_tmp).empty());
}

TEST_F(CliFiles, missing_tools_and_looping_links_end_with_one_line_not_a_crash) {
    // No tools anywhere: a copy of the program with an empty bin/ folder and no PATH.
    fs::create_directories(dir.path() / "bare" / "bin");
    // The copy looks into its own bin/ folder, which is empty, and not into one beside the built
    // program.
    fs::copy_file(BRELVIK_CLI, dir.path() / "bare" / "brelvik-cli");
    const CliRun bare = run_program((dir.path() / "bare" / "brelvik-cli").string(),
                                    {s_video, "--list-tracks"}, tmp, {{"PATH", ""}});
    // A crash would not give this orderly exit status, and the message has to name the tool that
    // is needed.
    EXPECT_EQ(bare.code, 1) << bare.err;
    EXPECT_NE(bare.err.find("ffmpeg"), std::string::npos) << bare.err;

    // A folder with a link that loops and a link to a folder above it.
    const fs::path folder = dir.path() / "evening";
    fs::create_directories(folder / "sub");
    fs::copy_file(s_video, folder / "one.mp4");
    // The two links point at each other, so following either never ends at a file. The first is
    // made while its target does not exist yet, which a symbolic link allows.
    fs::create_symlink(folder / "loop_b.mp4", folder / "loop_a.mp4");
    fs::create_symlink(folder / "loop_a.mp4", folder / "loop_b.mp4");
    // Leads back up to the folder itself: a search that followed it would go through sub/up/sub/up
    // without end and meet one.mp4 again at each level.
    fs::create_symlink(folder, folder / "sub" / "up");
    for (const bool recursive : {false, true}) {
        std::vector<std::string> args = {folder.string(), "--analyze-only", "-q"};
        if (recursive) args.push_back("--recursive");
        const CliRun r = cli(args, tmp);
        EXPECT_EQ(r.code, 0) << recursive << r.err;
        // The recording is counted once and the looping links not at all, with and without
        // --recursive.
        EXPECT_NE(r.out.find("1 of 1 done"), std::string::npos) << recursive << r.out;
    }
}

TEST_F(CliFiles, hand_edited_analysis_values_are_held_to_their_ranges_before_any_work) {
    const std::string saved = saved_analysis();
    // Kept unchanged; each case edits its own copy, so one edit cannot hide behind another. The
    // ordered type keeps the keys in the order of the file.
    const nlohmann::ordered_json original = nlohmann::ordered_json::parse(read_file(saved));
    using Edit = std::function<void(nlohmann::ordered_json&)>;
    struct Case {
        const char* what;
        Edit edit;
        std::string said;
    };
    const Case cases[] = {
        {"a speed far below its range", [](auto& d) { d["parameters"]["speed_m"] = 0.0001; },
         "speed_m"},
        {"a bitrate beyond any encoder", [](auto& d) { d["parameters"]["ab"] = "99999999k"; },
         "ab"},
        {"a speech sensitivity above one", [](auto& d) { d["parameters"]["speech_sens"] = 7; },
         "speech_sens"},
        {"a segment shorter than a frame",
         [](auto& d) {
             // Splits the first segment at 0.0005 s. Its old end is read before it is overwritten,
             // and the copy takes over from there, so the timeline still covers the same stretch
             // without a gap. The length of the first piece is then the one thing wrong: a frame
             // lasts about 0.033 s even at 30 frames a second.
             auto& t = d["timeline"];
             const double end = t[0]["end"].template get<double>();
             t[0]["end"] = 0.0005;
             nlohmann::ordered_json rest = t[0];
             rest["start"] = 0.0005;
             rest["end"] = end;
             t.insert(t.begin() + 1, rest);
         },
         "shorter than one frame"},
        {"a recording longer than the one there",
         [](auto& d) {
             // The duration and the end of the last segment are raised together, so the file
             // agrees with itself. Only a comparison with the recording, which is 10 s long, can
             // show that it does not belong.
             d["duration"] = 600.0;
             d["timeline"].back()["end"] = 600.0;
         },
         "belongs to another recording"},
    };
    for (const Case& c : cases) {
        nlohmann::ordered_json doc = original;
        c.edit(doc);
        write_file(dir.path() / "edited.json", doc.dump(2));
        // A steady clock, because a change of the system time during the run must not alter the
        // measured span.
        const auto started = std::chrono::steady_clock::now();
        const CliRun r = cli(
            {s_video, "--from-analysis", dir.file("edited.json"), "-o", dir.file("o.mp4")}, tmp);
        EXPECT_EQ(r.code, 1) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.what << ": " << r.err;
        // Also keeps the cases apart: an output left by one would show up in the next.
        EXPECT_FALSE(fs::exists(dir.file("o.mp4"))) << c.what;
        // A generous bound, meant to catch a run that starts building before it looks at the
        // values.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.what;
    }
    // The file as it was written builds.
    const CliRun good =
        cli(with({s_video, "-q", "--from-analysis", saved, "-o", dir.file("o.mp4")}, kQuick), tmp);
    // Shows that the refusals came from the edits, as the same analysis without them is accepted.
    EXPECT_EQ(good.code, 0) << good.err;
}

TEST_F(CliFiles, a_program_killed_outright_takes_its_tool_along_and_a_later_run_clears_up) {
    const std::string video = dir.file("long.mp4");
    // A minute of video, encoded with a slower preset below, makes the build last long enough to
    // be caught in the middle.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=60", "-f",
                                   "lavfi", "-i", "sine=d=60", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-c:a", "aac", video});
    const fs::path out_folder = dir.path() / "out";
    fs::create_directories(out_folder);
    for (const char* engine : {"--standard", "--fast"}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Puts the scratch folder under tmp, so the tool's command line holds that path and
        // running_with can find it. The program itself gets the path through its environment,
        // which its command line does not show.
        env.insert("TMPDIR", QString::fromStdString(tmp.string()));
        p.setProcessEnvironment(env);
        QStringList args = {QString::fromStdString(video),
                            "--no-cache",
                            "-o",
                            QString::fromStdString((out_folder / "best.mp4").string()),
                            "--set",
                            "preset_enc=medium"};
        if (std::string(engine) == "--fast") args << "--fast";
        p.start(BRELVIK_CLI, args);
        ASSERT_TRUE(p.waitForStarted());
        // Building once its scratch folder and unfinished output exist.
        std::string err;
        // Waits for the scratch folder, the unfinished output and an "OK " on standard error, all
        // three. It also ends when the program does, so a failed start cannot hang the test. The
        // short waits let QProcess notice new output and a changed state.
        while (p.state() == QProcess::Running &&
               (leftovers(tmp).empty() || leftovers(out_folder).empty() ||
                err.find("OK ") == std::string::npos)) {
            p.waitForReadyRead(20);
            err += p.readAllStandardError().toStdString();
        }
        // If the build finished or failed first, killing it would prove nothing, so the test stops
        // here and shows the messages.
        ASSERT_EQ(p.state(), QProcess::Running) << err;
        ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
        // Reaps the killed program. Its tool is a separate process that this call does not wait
        // for, hence the loop below.
        p.waitForFinished(10000);
        // Its tool ends with it.
        const auto killed = std::chrono::steady_clock::now();
        // The tool may need a moment to end, so it is looked for every 50 ms, for 10 s at the
        // most.
        while (running_with(tmp.string()) &&
               std::chrono::steady_clock::now() - killed < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(running_with(tmp.string())) << engine;
        EXPECT_FALSE(leftovers(tmp).empty()) << engine;  // killed outright: no clean-up of its own
        // A foreign folder and file of the same look, without our owner, stay.
        fs::create_directories(tmp / "smart_keep");
        // Named like an unfinished output of best.mp4, so the later run cannot go by the name
        // alone when it clears up.
        write_file(out_folder / ".best.partial-keep.mp4", "not ours");
        const CliRun later =
            cli(with({s_video, "-q", "-o", (out_folder / "best.mp4").string()}, kQuick), tmp);
        EXPECT_EQ(later.code, 0) << later.err;
        // An exact list proves both halves: what the killed run left is gone, and the foreign
        // folder is still there.
        EXPECT_EQ(leftovers(tmp), std::vector<std::string>{"smart_keep"}) << engine;
        EXPECT_EQ(leftovers(out_folder), std::vector<std::string>{".best.partial-keep.mp4"})
            << engine;
        // The next engine has to start with empty folders. Otherwise these two would already count
        // as signs of a running build in the waiting loop.
        fs::remove(tmp / "smart_keep");
        fs::remove(out_folder / ".best.partial-keep.mp4");
    }
}

TEST_F(CliFiles, an_interrupted_build_into_new_folders_and_a_picture_run_leave_nothing) {
    const std::string video = dir.file("long.mp4");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=40", "-f",
                                   "lavfi", "-i", "sine=d=40", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-c:a", "aac", video});
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    p.setProcessEnvironment(env);
    // Neither new nor new/sub exists yet, so the program has to make both before it can write
    // there.
    p.start(BRELVIK_CLI,
            {QString::fromStdString(video), "--no-cache", "-o",
             QString::fromStdString(dir.file("new/sub/out.mp4")), "--set", "preset_enc=medium"});
    ASSERT_TRUE(p.waitForStarted());
    std::string err;
    // An "OK " on standard error shows that work is under way, so the signal does not arrive
    // before there is something to clear up.
    while (p.state() == QProcess::Running && err.find("OK ") == std::string::npos) {
        p.waitForReadyRead(20);
        err += p.readAllStandardError().toStdString();
    }
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    // 143 is 128 + 15, the usual exit status for SIGTERM. The program ends with it by itself,
    // after clearing up, rather than being ended by the signal.
    EXPECT_EQ(p.exitCode(), 143) << err;
    // Both folders made for the output must go again, the upper one included, as they were not
    // there before the run.
    EXPECT_FALSE(fs::exists(dir.path() / "new"));

    // A picture run without a runtime folder set leaves none behind.
    const CliRun r = run_program(
        BRELVIK_CLI, {s_video, "-q", "--analyze-only", "--timeline-png", dir.file("strip.png")},
        tmp, {{"XDG_RUNTIME_DIR", ""}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir.file("strip.png")));
    // Stricter than leftovers, which lists only names of a certain look: nothing at all may
    // remain, neither from this run nor from the interrupted build, which used the same folder.
    // Without a runtime folder Qt makes one of its own among the temporary files.
    EXPECT_TRUE(fs::is_empty(tmp)) << leftovers(tmp).size();
}
