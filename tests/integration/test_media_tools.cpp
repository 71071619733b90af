/*
 * Checks how the external tools are found, started and read: the search order for a program, the
 * parsing of durations and frame spacings, probes of real generated files, and the process runner
 * underneath. The tool paths are globals, so a test that points one elsewhere must put it back for
 * the tests that follow. The last test closes the runner for good, and therefore does so in a
 * child process.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "support/media_gen.h"
#include "support/scratch.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::media;
using brelvik::testing::ScratchDir;

// The candidates are added from the lowest rank to the highest and none is removed, so each check
// shows that the newest one wins over those already there.
TEST(ResolveTool, bin_folder_first_then_beside_then_path_then_default) {
    ScratchDir dir;
    const fs::path base = dir.path() / "app";
    const fs::path on_path = dir.path() / "pathdir";
    fs::create_directories(base / "bin");
    fs::create_directories(on_path);
    // A tool is a program: on the PATH only executable files count.
    auto touch = [](const fs::path& p) {
        brelvik::testing::write_file(p, "x");
        fs::permissions(p, fs::perms::owner_all);
    };

    // With no file anywhere the answer is still a path, the default in the bin folder, rather than
    // an empty one.
    EXPECT_EQ(resolve_tool_in("ffmpeg", {base}, "", base), base / "bin" / "ffmpeg");
    touch(on_path / "ffmpeg");
    // A folder on the PATH that does not exist is passed over and the search goes on to the next.
    EXPECT_EQ(resolve_tool_in("ffmpeg", {base}, "/nonexistent:" + on_path.string(), base),
              on_path / "ffmpeg");
    touch(base / "ffmpeg");
    EXPECT_EQ(resolve_tool_in("ffmpeg", {base}, on_path.string(), base), base / "ffmpeg");
    touch(base / "bin" / "ffmpeg");
    EXPECT_EQ(resolve_tool_in("ffmpeg", {base}, on_path.string(), base), base / "bin" / "ffmpeg");
}

TEST(ResolveTool, finds_the_installed_tools) {
    EXPECT_TRUE(path_exists(FFMPEG)) << FFMPEG;
    EXPECT_TRUE(path_exists(FFPROBE)) << FFPROBE;
    EXPECT_EQ(fs::path(resource_path("logo.png")).parent_path(), fs::path(BASE));
}

TEST(DurationText, only_a_single_number_reads) {
    // The line end that ffprobe prints after the number is accepted.
    EXPECT_EQ(parse_duration_text("2630.400000\n"), 2630.4);
    EXPECT_EQ(parse_duration_text("N/A"), std::nullopt);
    EXPECT_EQ(parse_duration_text(""), std::nullopt);
    // A number after other text is refused, so an error message that happens to end in digits is
    // not read as a length.
    EXPECT_EQ(parse_duration_text("x.mp4: Invalid data found\n12.5"), std::nullopt);
    EXPECT_EQ(parse_duration_text("12.5\n13.0"), std::nullopt);
    // Zero is a value that was read, distinct from the empty result for unreadable text.
    EXPECT_EQ(parse_duration_text("0.000000"), 0.0);
}

TEST(FrameRate, the_spacing_of_frames_gives_the_rate_of_the_fastest_stretches) {
    // Every common rate, its time stamps rounded to milliseconds as Matroska stores them.
    const std::pair<long long, long long> rates[] = {
        {24000, 1001}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1}, {60000, 1001}, {60, 1}, {144, 1}};
    for (const auto& [num, den] : rates) {
        std::vector<double> gaps;
        double before = 0.0;
        for (long long n = 1; n < 600; ++n) {
            // Frame n is due at n * den / num seconds. For 30000/1001 the first three stamps round
            // to 0.033, 0.067 and 0.100, so the gaps alternate between 33 and 34 ms and no single
            // gap gives the rate.
            const double at = std::round(1000.0 * static_cast<double>(n * den) / num) / 1000.0;
            gaps.push_back(at - before);
            before = at;
        }
        EXPECT_EQ(media::rate_of_spacing(gaps), std::make_pair(num, den)) << num << "/" << den;
    }
    // A screen recording that is 30 fps two thirds of the time and 10 fps otherwise.
    std::vector<double> screen;
    // Three gaps last 1/30 + 1/30 + 0.1 s, about 0.167 s, so the average rate would be 18 fps. The
    // expected 30 comes from the short gaps.
    for (int i = 0; i < 300; ++i) screen.push_back(i % 3 == 2 ? 0.1 : 1.0 / 30.0);
    EXPECT_EQ(media::rate_of_spacing(screen), std::make_pair(30LL, 1LL));
    // An uncommon rate is taken as the nearest whole number; no frames, no rate.
    EXPECT_EQ(media::rate_of_spacing(std::vector<double>(50, 1.0 / 13.0)),
              std::make_pair(13LL, 1LL));
    EXPECT_EQ(media::rate_of_spacing({}), std::make_pair(0LL, 0LL));
}

TEST(Probes, duration_and_audio_of_generated_files) {
    ScratchDir dir;
    // The name holds spaces, quotes and a letter outside ASCII, so the probes must pass it on
    // unaltered.
    const std::string silent = dir.file("no sound 'ü'.mp4");
    const std::string two = dir.file("two audio.mkv");
    const std::string text = dir.file("notes.txt");
    brelvik::testing::make_clip(silent, 2.0, /*with_audio=*/false);
    brelvik::testing::ffmpeg_make({"-f", "lavfi", "-i", "sine=duration=1.5", "-f", "lavfi", "-i",
                                   "sine=frequency=880:duration=1.5", "-map", "0", "-map", "1",
                                   "-c:a", "pcm_s16le", two});
    brelvik::testing::write_file(text, "hello\n");

    auto d = ffprobe_duration(silent);
    ASSERT_TRUE(d);
    EXPECT_NEAR(*d, 2.0, 0.05);
    EXPECT_FALSE(has_audio(silent));
    EXPECT_TRUE(has_audio(two));
    EXPECT_NEAR(ffprobe_duration(two).value_or(0), 1.5, 0.05);
    // A file that is no media reads like a missing one: no length and no sound, but no exception,
    // since the tool itself did start.
    EXPECT_EQ(ffprobe_duration(text), std::nullopt);
    EXPECT_FALSE(has_audio(text));
    EXPECT_EQ(ffprobe_duration(dir.file("missing.mp4")), std::nullopt);
}

TEST(Process, a_tool_that_cannot_start_is_an_error) {
    ScratchDir dir;
    const std::string saved = FFPROBE;
    FFPROBE = dir.file("gone/ffprobe");
    EXPECT_THROW(ffprobe_duration("x.mp4"), ToolStartError);
    EXPECT_THROW(has_audio("x.mp4"), ToolStartError);
    FFPROBE = saved;
    // This check names its own program, so it does not depend on the path restored above.
    EXPECT_THROW(run_capture({dir.file("nothing-here")}), ToolStartError);
}

TEST(Process, capture_merges_streams_and_survives_bad_bytes) {
    // printf through a shell only to produce known bytes; the runner itself never uses a shell.
    const auto r = run_capture(
        {"/bin/sh", "-c", "printf 'a\\r\\nb\\rc\\377\\n'; printf 'err\\n' >&2; exit 3"});
    // A non-zero exit is handed back as a number, not thrown; the exception is kept for tools that
    // never start.
    EXPECT_EQ(r.exit_code, 3);
    // Both CR LF and a lone CR come out as LF, so progress lines that end in CR can be read as
    // lines.
    EXPECT_EQ(r.output.substr(0, 4), "a\nb\n");
    EXPECT_NE(r.output.find("c\xEF\xBF\xBD\n"), std::string::npos);  // replacement character
    // Looked for anywhere in the text, since the test does not rely on where the error stream
    // lands among the other output.
    EXPECT_NE(r.output.find("err\n"), std::string::npos);
}

TEST(Process, arguments_pass_unchanged_without_a_shell) {
    // A shell would strip the quotes, expand $HOME and replace the star with file names. Here echo
    // gets four arguments as they are and joins them with single spaces.
    const auto r = run_capture({"/bin/echo", "a b", "'q'", "$HOME", "*"});
    EXPECT_EQ(r.output, "a b 'q' $HOME *\n");
}

TEST(Process, once_the_program_is_closing_nothing_new_is_left_behind) {
    // A job's thread may go on for a moment after the clean-up of a closing program: from then
    // on it can make no unfinished file and start no tool, and a folder it registers goes at once.
    brelvik::testing::ScratchDir dir;
    const std::filesystem::path late = dir.path() / "smart_late";
    // Each broken promise ends the child with its own code: 3 for a partial file, 4 for a started
    // tool, 5 for a folder that stays. _Exit runs no destructors, so the folder must be gone
    // through the registration itself and not through a later clean-up.
    auto go_on_after_the_clean_up = [&] {
        brelvik::media::terminate_running_children();
        brelvik::media::remove_registered_scratch_dirs();
        brelvik::media::PartialFile partial(dir.file("best.mp4"));
        if (!partial.path().empty() || partial.error().empty()) std::_Exit(3);
        try {
            brelvik::media::run_capture({"touch", dir.file("made by a tool")});
            std::_Exit(4);
        } catch (const brelvik::media::ToolStartError&) {
        }
        std::filesystem::create_directories(late);
        brelvik::media::ScratchRegistration registered(late.string());
        std::_Exit(std::filesystem::exists(late) ? 5 : 0);
    };
    // The steps run in a child process, because the closed state would otherwise make each later
    // test in this program fail to start tools.
    EXPECT_EXIT(go_on_after_the_clean_up(), ::testing::ExitedWithCode(0), "");
    // Checked from the parent: neither the partial file, nor the file touch would have made, nor
    // the late folder is there.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}
