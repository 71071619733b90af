// The command line never loses a file and answers bad input before any long work: the real
// brelvik-cli binary on generated media.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <filesystem>

#include "support/cli_runner.h"
#include "support/cli_test.h"
#include "support/media_gen.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using brelvik::testing::cli;
using brelvik::testing::CliRun;
using brelvik::testing::kQuick;
using brelvik::testing::leftovers;
using brelvik::testing::probe;
using brelvik::testing::read_file;
using brelvik::testing::ScratchDir;
using brelvik::testing::with;
using brelvik::testing::write_file;

namespace {

// Adds nothing to the base fixture but a suite name of its own. The recording s_video, the folder
// dir and the scratch folder tmp all come from CliTest. A test that aims a write at its input
// works on a copy, so s_video stays whole for the others.
class CliSafety : public brelvik::testing::CliTest {};

}  // namespace

TEST_F(CliSafety, an_output_that_is_the_input_is_refused_and_the_input_kept) {
    const std::string video = dir.file("v.mp4");
    fs::copy_file(s_video, video);
    const std::string before = read_file(video);
    // A symbolic link leads to the video through its path, while a hard link is a second name for
    // the same inode. Comparing path text, even with links resolved, would miss the hard link.
    fs::create_symlink(video, dir.path() / "link.mp4");
    fs::create_hard_link(video, dir.path() / "hard.mp4");
    const std::string refused =
        "brelvik-cli: The output file is the input video: building would replace your recording. "
        "Choose another output file.\n";
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string err;
    };
    const std::string json = dir.file("a.json");
    // The runs start in dir, so relative names resolve there. A bare "v" must be refused too,
    // which holds the program to settling the output's final name before it compares. No folder
    // "sub" is made in this test, so "./sub/../v.mp4" has to be recognised without walking through
    // it.
    const Case cases[] = {
        {{"v.mp4", "-o", "v.mp4"}, 2, refused},
        {{"v.mp4", "-o", "v"}, 2, refused},
        {{"v.mp4", "-o", video}, 2, refused},
        {{"v.mp4", "-o", "./sub/../v.mp4"}, 2, refused},
        {{"v.mp4", "-o", "link.mp4"}, 2, refused},
        {{"v.mp4", "-o", "hard.mp4"}, 2, refused},
        {{"link.mp4", "-o", "v.mp4"}, 2, refused},
        {{"v.mp4", "-o", "out.mp4", "--music", "out.mp4"},
         2,
         "brelvik-cli: The music file is the output file. Choose another output file.\n"},
        {{"v.mp4", "--analyze-only", "--analysis-json", "v.mp4"},
         2,
         "brelvik-cli: --analysis-json names the input video; choose another path\n"},
        {{"v.mp4", "-o", "out.mp4", "--analysis-json", "out.mp4"},
         2,
         "brelvik-cli: --analysis-json names the output file; choose another path\n"},
    };
    // With a real file at out.mp4, the music and analysis cases clash with something that exists,
    // and the last check can tell whether a refused run touched it.
    write_file(dir.path() / "out.mp4", "an older highlight");
    for (const auto& c : cases) {
        const CliRun r = cli(c.args, tmp, dir.path());
        // The third argument labels a failure, so each case in this table needs at least three
        // arguments.
        EXPECT_EQ(r.code, c.code) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
    // The exit code and the message alone would not show an output that was opened and emptied
    // before the refusal. Comparing the bytes does.
    EXPECT_EQ(read_file(video), before);
    EXPECT_EQ(read_file(dir.path() / "out.mp4"), "an older highlight");
}

TEST_F(CliSafety, paths_that_begin_with_a_dash_reach_the_tools_as_paths) {
    fs::copy_file(s_video, dir.path() / "-clip.mp4");
    // The path given here is absolute, so the dash is not its first character and ffmpeg takes it
    // as a file name without help.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:d=3", dir.file("-music.wav")});
    // Running inside dir lets the names be passed bare, with the dash first; an absolute path
    // would hide the case. The "--" ends the options so that "-clip.mp4" is read as the input,
    // while the music and output names are taken as the values of the options before them.
    const CliRun r = cli(with(with({"--mute", "--music", "-music.wav", "-o", "-out.mp4"}, kQuick),
                              {"--", "-clip.mp4"}),
                         tmp, dir.path());
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_GT(std::stod(probe(dir.file("-out.mp4"), "format=duration")), 1.0);
    // The music note in the progress text shows that the track was really mixed in. A run that
    // dropped "-music.wav" could still exit with 0 and leave a video of the right length.
    EXPECT_NE(r.err.find("+music"), std::string::npos) << r.err;
}

TEST_F(CliSafety, media_without_the_needed_stream_is_refused_before_the_analysis) {
    // A valid media file with sound and no picture: it opens without trouble, so the refusal has
    // to come from looking at its streams.
    const std::string song = dir.file("song.m4a");
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=d=3", "-c:a", "aac", song});
    const std::string text = dir.file("notes.txt");
    write_file(text, "not music");
    const std::string empty = dir.file("empty.mp3");
    write_file(empty, "");
    fs::create_directories(dir.path() / "folder");
    const std::string no_video =
        "brelvik-cli: This file has no readable video. Choose another recording.\n";
    const std::string no_audio =
        "brelvik-cli: The music file has no readable sound. Choose another music file.\n";
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // Three kinds of unusable music share one message: a file that is not media, a file of zero
    // bytes, and a folder.
    const Case cases[] = {
        {{song, "-o", dir.file("o.mp4")}, no_video},
        {{s_video, "--music", text, "-o", dir.file("o.mp4")}, no_audio},
        {{s_video, "--music", empty, "-o", dir.file("o.mp4")}, no_audio},
        {{s_video, "--music", dir.file("folder"), "-o", dir.file("o.mp4")}, no_audio},
    };
    for (const auto& c : cases) {
        const CliRun r = cli(c.args, tmp);
        // Unusable media gives 1, where the clashing paths and bad values of the other tests give
        // 2. Scripts can tell the two apart.
        EXPECT_EQ(r.code, 1) << c.args[0] << " " << c.args[2];
        // The whole error text is compared, so a single progress line printed ahead of the refusal
        // would fail the test. That is how "before the analysis" is checked here.
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
}

TEST_F(CliSafety, values_outside_their_meaning_are_refused_with_their_range) {
    struct Case {
        const char* set;
        std::string err;
    };
    // Five values are numbers below their lower bound, such as speed_l=1 against 1.5, and "lots"
    // is no bitrate at all. Each message repeats the allowed range and quotes the value as it was
    // typed.
    const Case cases[] = {
        {"speed_m=0.001", "the value of speed_m must be from 1.2 to 10 (\"0.001\")"},
        {"speed_h=0", "the value of speed_h must be from 0.5 to 2 (\"0\")"},
        {"window_sec=0", "the value of window_sec must be from 1 to 8 (\"0\")"},
        {"crf=-5", "the value of crf must be from 0 to 51 (\"-5\")"},
        {"ab=lots", "the value of ab must be a bitrate from 8k to 1024k, such as 160k (\"lots\")"},
        {"speed_l=1", "the value of speed_l must be from 1.5 to 25 (\"1\")"},
    };
    for (const auto& c : cases) {
        const CliRun r = cli({s_video, "--set", c.set}, tmp);
        EXPECT_EQ(r.code, 2) << c.set;
        EXPECT_EQ(r.err, "brelvik-cli: " + c.err + "\n") << c.set;
    }
    const CliRun help = cli({"--help"}, tmp);
    // The help must state the same ranges as the refusals above. The match includes the column
    // spacing and the line end, so a change to the help layout has to be made here as well.
    EXPECT_NE(help.out.find("  speed_m         from 1.2 to 10\n"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("  crf             from 0 to 51\n"), std::string::npos);
}

TEST_F(CliSafety, unwritable_places_are_found_before_the_analysis) {
    // A regular file used as a folder makes a path that cannot be created, whoever runs the test.
    // Permission bits would not stop root.
    write_file(dir.path() / "plain_file", "x");
    struct Case {
        std::vector<std::string> args;
        std::string err_start;
    };
    // The name comes to 304 bytes, 300 letters and ".mp4", over the 255 that common Linux file
    // systems allow for one name.
    const std::string too_long = dir.file(std::string(300, 'n') + ".mp4");
    // Each expected text stops at the colon after the path. The reason that follows is left open,
    // so its wording is not pinned by this test.
    const Case cases[] = {
        {{s_video, "-o", dir.file("out.xyz")},
         "brelvik-cli: The output cannot be written: " + dir.file("out.xyz") + ": "},
        {{s_video, "-o", too_long},
         "brelvik-cli: The output cannot be written: " + too_long + ": "},
        {{s_video, "-o", dir.file("plain_file/out.mp4")},
         "brelvik-cli: The output cannot be written: " + dir.file("plain_file/out.mp4") + ": "},
        {{s_video, "--analyze-only", "--analysis-json", dir.file("no/such/folder/a.json")},
         "brelvik-cli: cannot write the analysis file: " + dir.file("no/such/folder/a.json") +
             ": "},
    };
    for (const auto& c : cases) {
        const CliRun r = cli(c.args, tmp);
        EXPECT_EQ(r.code, 1) << c.args.back();
        // With a start position of 0, rfind can match at the very beginning or not at all, so a
        // result of 0 means "starts with".
        EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("Duration:"), std::string::npos) << "the analysis ran: " << r.err;
        // One line break means one message: no progress and no raw output of a tool beside it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
    // The missing folders of the analysis path must not be created on the way to the refusal.
    EXPECT_FALSE(fs::exists(dir.path() / "no"));
}

TEST_F(CliSafety, an_analysis_file_belongs_to_its_recording_only) {
    const std::string a_json = dir.file("a.json");
    ASSERT_EQ(cli(with({s_video, "--analyze-only", "--analysis-json", a_json}, kQuick), tmp).code,
              0);
    // The text is kept for two uses: the checks just below, and the older form of the file that is
    // cut from it at the end.
    const std::string doc = read_file(a_json);
    EXPECT_NE(doc.find("\"input_size\": " + std::to_string(fs::file_size(s_video))),
              std::string::npos);
    EXPECT_NE(doc.find("\"input_modified\": \""), std::string::npos);

    // Another length; the same length re-encoded (another size); the same file moved.
    const std::string shorter = dir.file("shorter.mp4");
    brelvik::testing::ffmpeg_make(
        {"-i", s_video, "-t", "8", "-c:v", "libx264", "-preset", "ultrafast", shorter});
    // The length matches the analysis here, so the size has to give the file away. The coarse
    // quality setting makes the re-encoded video differ in size from s_video.
    const std::string same_length = dir.file("same_length.mp4");
    brelvik::testing::ffmpeg_make({"-i", s_video, "-c:v", "libx264", "-preset", "ultrafast", "-crf",
                                   "40", "-c:a", "copy", same_length});
    const std::string moved = dir.file("renamed/elsewhere.mp4");
    fs::create_directories(dir.path() / "renamed");
    // The same bytes under another folder and name. Size and length still agree with the analysis,
    // and the changed path alone must not turn the recording away.
    fs::copy_file(s_video, moved);

    const CliRun other = cli({shorter, "--from-analysis", a_json, "-o", dir.file("o1.mp4")}, tmp);
    EXPECT_EQ(other.code, 1);
    EXPECT_NE(other.err.find("belongs to another recording"), std::string::npos) << other.err;
    const CliRun resized =
        cli({same_length, "--from-analysis", a_json, "-o", dir.file("o2.mp4")}, tmp);
    EXPECT_EQ(resized.code, 1);
    // The word "bytes" shows that the size check refused this file, not the length check that
    // could catch the shorter one.
    EXPECT_NE(resized.err.find("bytes"), std::string::npos) << resized.err;
    EXPECT_FALSE(fs::exists(dir.path() / "o1.mp4"));
    EXPECT_FALSE(fs::exists(dir.path() / "o2.mp4"));

    const CliRun ok = cli({moved, "--from-analysis", a_json, "-o", dir.file("o3.mp4")}, tmp);
    EXPECT_EQ(ok.code, 0) << ok.err;
    EXPECT_TRUE(fs::exists(dir.path() / "o3.mp4"));

    // A file from before the size was recorded still loads.
    std::string old_doc = doc;
    // Removes everything from the size entry up to the "duration" key, so whole entries go with
    // their commas and the rest is still valid JSON. This relies on "duration" coming after
    // "input_size" in the written file.
    const size_t at = old_doc.find("  \"input_size\"");
    old_doc.erase(at, old_doc.find("\"duration\"") - at);
    write_file(dir.path() / "old.json", old_doc);
    const CliRun old =
        cli({s_video, "--from-analysis", dir.file("old.json"), "-o", dir.file("o4.mp4")}, tmp);
    EXPECT_EQ(old.code, 0) << old.err << old_doc;
}

TEST_F(CliSafety, an_interrupted_join_leaves_the_file_that_stood_there) {
    const std::string video = dir.file("long.mp4");
    // 40 seconds at 30 frames a second give 1200 frames, which keeps the joining encode busy long
    // enough to be interrupted.
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=640x360:r=30:d=40", "-f",
                                   "lavfi", "-i", "sine=d=40", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-c:a", "aac", video});
    fs::create_directories(dir.path() / "out");
    // The output has a folder of its own, so a leftover found there belongs to this run's output
    // and not to anything else the test made.
    const fs::path out = dir.path() / "out" / "best.mp4";
    write_file(out, "the highlight from yesterday");
    // The process is driven by hand because cli() hands back a finished run, and this test has to
    // send a signal in the middle of one.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sends the run's scratch files to tmp, where the last check looks for leftovers.
    env.insert("TMPDIR", QString::fromStdString(tmp.string()));
    p.setProcessEnvironment(env);
    // Nothing cut and little sped up, so the joining encode has most of the recording to do.
    p.start(BRELVIK_CLI,
            {QString::fromStdString(video), "-o", QString::fromStdString(out.string()), "--set",
             "auto_fit=false", "--set", "hi_top_pct=60", "--set", "mid_top_pct=95", "--set",
             "speed_m=1.2", "--set", "speed_l=1.5", "--set", "preset_enc=ultrafast"});
    ASSERT_TRUE(p.waitForStarted());
    // The join has begun once every segment is reported and its temporary file exists.
    std::string err;
    bool joining = false;
    // Each round waits at most 5 ms for output, so the folder is polled even while the program is
    // silent. The error text is gathered across rounds because "OK " may arrive in pieces. If the
    // run ends by itself first, the loop stops with joining still false and the test fails before
    // any signal is sent.
    while (!joining && p.state() == QProcess::Running) {
        p.waitForReadyRead(5);
        err += p.readAllStandardError().toStdString();
        joining = err.find("OK ") != std::string::npos && !leftovers(dir.path() / "out").empty();
    }
    ASSERT_TRUE(joining) << err;
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(30000));
    // 143 is 128 + 15, the usual code for an end by SIGTERM, and here the program reports it as
    // its own exit code.
    EXPECT_EQ(p.exitCode(), 143);
    // The old highlight must be whole, byte for byte, which requires the join to write elsewhere
    // until it is complete. Both the output folder and the scratch folder must be clear of
    // temporary files as well.
    EXPECT_EQ(read_file(out), "the highlight from yesterday");
    EXPECT_TRUE(leftovers(dir.path() / "out").empty());
    EXPECT_TRUE(leftovers(tmp).empty());
}

TEST_F(CliSafety, written_files_get_the_mode_of_a_new_file_or_of_the_file_they_replace) {
    // What every file the run writes gets under the umask; a file that stood there keeps its own.
    struct Case {
        // The expected mode is 0666 with the umask's bits taken away: 022 gives 0644, 077 gives
        // 0600 and 027 gives 0640.
        mode_t umask;
        mode_t expected;
    };
    const std::vector<std::string> written = {"best.mp4", "plan.json", "cut.otio", "strip.png"};
    for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{027, 0640}}) {
        // The umask is turned into decimal text, so 022 gives the folder "umask_18". Each umask
        // needs a fresh folder, or the first run would replace files instead of creating them.
        const fs::path out = dir.path() / ("umask_" + std::to_string(c.umask));
        fs::create_directories(out);
        auto run = [&] {
            // The umask belongs to the whole process and is inherited by the program that cli()
            // starts. It is set around that call and put back afterwards, so the test's own files
            // and the later rounds are not affected.
            const mode_t before = ::umask(c.umask);
            std::vector<std::string> args = {s_video,
                                             "-q",
                                             "--no-cache",
                                             "-o",
                                             (out / "best.mp4").string(),
                                             "--analysis-json",
                                             (out / "plan.json").string(),
                                             "--export",
                                             (out / "cut.otio").string(),
                                             "--timeline-png",
                                             (out / "strip.png").string()};
            args.insert(args.end(), kQuick.begin(), kQuick.end());
            const CliRun r = cli(args, tmp);
            ::umask(before);
            return r;
        };
        const CliRun r = run();
        ASSERT_EQ(r.code, 0) << r.err;
        for (const std::string& name : written) {
            const auto perms = fs::status(out / name).permissions();
            // Masking with perms::all keeps the nine read, write and execute bits, the part a
            // umask governs.
            EXPECT_EQ(static_cast<mode_t>(perms & fs::perms::all), c.expected)
                << name << " under umask " << std::oct << c.umask;
        }
        // Replaced files keep the mode they had.
        for (const std::string& name : written)
            fs::permissions(out / name, fs::perms(0604), fs::perm_options::replace);
        const CliRun again = run();
        ASSERT_EQ(again.code, 0) << again.err;
        for (const std::string& name : written) {
            const auto perms = fs::status(out / name).permissions();
            EXPECT_EQ(static_cast<mode_t>(perms & fs::perms::all), 0604u) << name;
        }
    }
}

TEST_F(CliSafety, one_file_under_two_spellings_is_one_file) {
    fs::create_directories(dir.path() / "sub");
    // Through this link, "via/y.mp4" and "sub/y.mp4" are one file. "via/.." leads to the parent of
    // sub, which is dir, so "via/../sub/e.mlt" is "sub/e.mlt" again.
    fs::create_directory_symlink(dir.path() / "sub", dir.path() / "via");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // None of the files named here exists yet, so there is no inode to compare and the match must
    // come from the folders and names. The message names the later option, and for two exports it
    // shows both spellings as typed.
    const Case cases[] = {
        {{s_video, "-o", "./x.mp4", "--timeline-png", "x.mp4"},
         "brelvik-cli: --timeline-png names the output file; choose another path\n"},
        {{s_video, "-o", "out.mp4", "--export", "./e.otio", "--export", "e.otio"},
         "brelvik-cli: --export e.otio names another file of this run (./e.otio); choose another "
         "path\n"},
        {{s_video, "-o", "out.mp4", "--analysis-json", "a.json", "--timeline-png", "./a.json"},
         "brelvik-cli: --timeline-png names the analysis file; choose another path\n"},
        {{s_video, "-o", "sub/y.mp4", "--timeline-png", "via/y.mp4"},
         "brelvik-cli: --timeline-png names the output file; choose another path\n"},
        {{s_video, "-o", "out.mp4", "--export", "sub/e.mlt", "--export", "via/../sub/e.mlt"},
         "brelvik-cli: --export via/../sub/e.mlt names another file of this run (sub/e.mlt); "
         "choose another path\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = cli(c.args, tmp, dir.path());
        EXPECT_EQ(r.code, 2) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
    // The cases that aim at sub must have left nothing in it, not even an empty output.
    EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
    // A batch whose inputs would write one output under two spellings is refused before any work.
    fs::create_directories(dir.path() / "batch");
    fs::copy_file(s_video, dir.path() / "batch" / "x.mp4");
    fs::copy_file(s_video, dir.path() / "batch" / "y.mp4");
    const CliRun batch =
        cli({"batch/x.mp4", "./batch/y.mp4", "--analyze-only", "--analysis-json", "batch"}, tmp,
            dir.path());
    EXPECT_EQ(batch.code, 0) << batch.err;  // two files, two analyses: nothing shared
    // Both arguments lead to the same x.mp4, so the outputs named after them would be one file.
    // The earlier batch has the same look but two different inputs, and it must go through.
    const CliRun same = cli({"batch/x.mp4", "./batch/../batch/x.mp4"}, tmp, dir.path());
    EXPECT_EQ(same.code, 2) << same.err;
    EXPECT_NE(same.err.find("would both write"), std::string::npos) << same.err;
}

TEST_F(CliSafety, only_regular_files_are_replaced) {
    // Opening a pipe for writing blocks until someone reads from it, so the program must look at
    // the type of the file before it opens it. Otherwise this case would hang instead of failing.
    const fs::path fifo = dir.path() / "pipe.mp4";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Links to a device test the target's type, not the link's. Moving a finished file onto such a
    // name would replace the link, so the refusal has to come first.
    fs::create_symlink("/dev/null", dir.path() / "null.json");
    fs::create_symlink("/dev/null", dir.path() / "null.edl");
    fs::create_directories(dir.path() / "folder.png");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // A folder gets its own reason, the other types share one, and the advice to choose another
    // place is added for the video output alone.
    const Case cases[] = {
        {{s_video, "-o", "pipe.mp4"},
         "brelvik-cli: The output cannot be written: pipe.mp4: it is not a regular file. Choose "
         "another output file or folder.\n"},
        {{s_video, "--analyze-only", "--analysis-json", "/dev/null"},
         "brelvik-cli: cannot write the analysis file: /dev/null: it is not a regular file\n"},
        {{s_video, "--analyze-only", "--analysis-json", "null.json"},
         "brelvik-cli: cannot write the analysis file: null.json: it is not a regular file\n"},
        {{s_video, "-o", "out.mp4", "--timeline-png", "folder.png"},
         "brelvik-cli: cannot write the timeline picture: folder.png: it is a folder\n"},
        {{s_video, "-o", "out.mp4", "--export", "null.edl"},
         "brelvik-cli: cannot write the editor export: null.edl: it is not a regular file\n"},
    };
    for (const auto& c : cases) {
        const CliRun r = cli(c.args, tmp, dir.path());
        EXPECT_EQ(r.code, 1) << c.args[2];
        EXPECT_EQ(r.err, c.err) << c.args[2];
    }
    // The device is checked as well as the links: /dev/null belongs to the whole system, and a run
    // with enough rights could have put a plain file in its place.
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "null.json"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "folder.png"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST_F(CliSafety, a_scratch_folder_with_a_line_break_in_its_name_is_used) {
    // The three names break different habits of reading a path from text: splitting at lines cuts
    // the first, and trimming the ends spoils the other two.
    for (const std::string name : {"line\nbreak", "ends in a break\n", "\nstarts with one"}) {
        const fs::path odd = dir.path() / name;
        fs::create_directories(odd);
        for (const char* engine : {"--fast", "--standard"}) {
            // The odd folder is given as the scratch folder, while the output goes to the same
            // out.mp4 each time and replaces the one before.
            const CliRun r = cli({s_video, "-o", "out.mp4", engine}, odd, dir.path());
            EXPECT_EQ(r.code, 0) << engine << " " << r.err;
            // An empty folder shows that the cleanup reached the scratch files under the folder's
            // true name.
            EXPECT_TRUE(fs::is_empty(odd)) << engine;
        }
    }
}

namespace {

// Runs brelvik-cli with arguments as raw bytes, which a QProcess would take for text: xargs hands
// them over from a file, one after each NUL. Only success is told apart (xargs says 123 for any
// failure of the command).
CliRun cli_bytes(const std::vector<std::string>& args, const fs::path& tmp, const fs::path& cwd) {
    std::string list;
    // The '\0' is a char, so the string grows by one real NUL byte. Written as the literal "\0" it
    // would count as empty text and add nothing. No argument can hold a NUL itself, so the
    // separator is unambiguous.
    for (const std::string& a : args) list += a + '\0';
    // The list lies beside tmp, not in it, because the caller checks that tmp is empty at the end.
    const fs::path file = tmp.parent_path() / "arguments";
    write_file(file, list);
    CliRun r = brelvik::testing::run_in(
        "xargs", {"-0", "-a", QString::fromStdString(file.string()), BRELVIK_CLI}, tmp, cwd);
    fs::remove(file);
    return r;
}

}  // namespace

TEST_F(CliSafety, names_that_are_not_utf8_are_read_and_written_as_the_system_has_them) {
    // Latin-1 names, as old archives and cameras write them: "été/réc.mp4".
    const std::string folder = "\xe9t\xe9";
    // The literal is split after \xe9 because a hex escape takes in every hex digit that follows:
    // "\xe9c" would be read as one longer number. The "t" in the folder's name is no hex digit and
    // needs no split.
    const std::string input = folder +
                              "/r\xe9"
                              "c.mp4";
    fs::create_directories(dir.path() / folder);
    fs::copy_file(s_video, dir.path() / input);
    for (const char* engine : {"--fast", "--standard"}) {
        // The engine's option becomes part of the name, as in "h\xe9--fast.mp4", so each engine
        // has to create its own files and cannot pass on those of the other.
        const std::string out = folder + "/h\xe9" + engine + ".mp4";
        const std::string picture = folder + "/t\xe9" + engine + ".png";
        const CliRun r = cli_bytes({input, engine, "-o", out, "--timeline-png", picture,
                                    "--analysis-json", folder + "/a" + engine + ".json"},
                                   tmp, dir.path());
        EXPECT_EQ(r.code, 0) << engine << " " << r.err;
        EXPECT_TRUE(fs::is_regular_file(dir.path() / out)) << engine;
        EXPECT_TRUE(fs::is_regular_file(dir.path() / picture)) << engine;
        // The duration is compared as text: an empty answer, or one that begins with 0, sorts
        // below "1" and fails.
        EXPECT_GT(probe((dir.path() / out).string(), "format=duration"), "1") << engine;
    }
    // A folder of such files: each is found, analysed and built beside itself.
    const CliRun batch =
        cli_bytes({folder, "--analyze-only", "--analysis-json", folder}, tmp, dir.path());
    EXPECT_EQ(batch.code, 0) << batch.err;
    // The analysis is named after its recording, with .json in place of .mp4, and the byte 0xe9
    // must come through unchanged.
    EXPECT_TRUE(fs::is_regular_file(dir.path() / folder /
                                    "r\xe9"
                                    "c.json"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
    EXPECT_TRUE(fs::is_empty(tmp));
}
