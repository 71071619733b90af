/*
 * Runs export_smart on short recordings generated with ffmpeg and checks both what it reports and
 * what it leaves on disk. A test builds a Timeline, adjusts the fixture's RenderParams, passes a
 * Recorder's reporter to the build, then measures the output with probe or by running ffmpeg over
 * it. Many cases cover both the clip-by-clip engine and fast mode, which have to agree on length,
 * log lines and sound. The TMPDIR variable, media::FFMPEG and the watch_starts callback belong to
 * the whole process, so a test that changes one must put it back before the next test runs.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>

#include "media/process.h"
#include "media/tools.h"
#include "render/export.h"
#include "scoring/autofit.h"
#include "support/defaults.h"
#include "support/media_gen.h"
#include "support/scratch.h"
#include "support/stand_in_ffmpeg.h"
#include "support/words.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::render;
using brelvik::testing::ffmpeg_make;
using brelvik::testing::probe;
using brelvik::testing::ScratchDir;

namespace {

// Times are seconds in the recording, not in the output. With speech set, the class no longer
// decides the speed: an H segment with speech is logged as S at 1x.
Segment seg(double s, double e, SegmentClass c, bool speech = false) {
    return {s, e, c, speech};
}

// An empty probe result, as for a stream the file lacks, becomes -1.0, which is far from the
// positive lengths the tests expect. Text that is not a number makes std::stod throw, which gtest
// reports as a failure.
double number(const std::string& s) {
    return s.empty() ? -1.0 : std::stod(s);
}

// A sped-up clip keeps the source's frame rate and may run up to three frames (25 fps) long.
constexpr double kPerClip = 0.12;

// Whether the whole file decodes without a single error line.
bool decodes_cleanly(const std::string& file) {
    // With "-v error" a sound file prints nothing, and the null muxer decodes all of it without
    // writing a file. The check therefore relies on run_capture including ffmpeg's error text in
    // its output.
    return media::run_capture({media::FFMPEG, "-v", "error", "-i", file, "-f", "null", "-"})
        .output.empty();
}

// Scratch folders "smart_*" currently in the temporary-files location.
int scratch_folders(const fs::path& tmp) {
    // The folder must exist, because directory_iterator throws otherwise. Only direct entries are
    // counted, and rfind with position 0 matches the prefix alone, so a name with "smart_" further
    // in is ignored.
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp)) {
        if (e.path().filename().string().rfind("smart_", 0) == 0) ++n;
    }
    return n;
}

// Records what a build reports: its log lines, and apart from them the keys of the messages the
// host would translate.
struct Recorder {
    // Log lines and message keys are kept apart so that a translated notice, such as the encoder
    // fallback, does not shift the indexes of the per-segment lines.
    std::vector<std::string> lines, said;
    std::vector<double> progress;
    std::function<bool()> stop;
    // The callbacks capture this, so the Recorder must outlive the build and stay at the same
    // address while its reporter is in use. Assigning a fresh Recorder to the same variable
    // between builds is fine and clears what was recorded.
    JobReporter reporter() {
        JobReporter r;
        r.log = [this](const std::string& l) { lines.push_back(l); };
        r.message = [this](const std::string& key, const auto&) { said.push_back(key); };
        r.progress = [this](double f) { progress.push_back(f); };
        // An unset stop function counts as "do not stop". The test is needed because calling an
        // empty std::function throws std::bad_function_call.
        r.stop_requested = [this] { return stop && stop(); };
        return r;
    }
};

// Fixture for the build tests. The source recordings are encoded once for the suite and only read
// by the tests, while the output folder, scratch location, parameters and recorder are new for
// each test.
class Build : public ::testing::Test {
  protected:
    // Runs once before the first test, since encoding the sources for each test would be slow.
    // Timelines have to fit the lengths made here: 30 s with sound, 80 s silent. The recording's
    // tone is 500 Hz and the music's 300 Hz, so a band filter can tell which of them is heard, and
    // the music's different sample rate and channel count force a conversion when both are joined.
    static void SetUpTestSuite() {
        s_dir = new ScratchDir();
        s_with_audio = s_dir->file("source with sound.mp4");
        s_silent = s_dir->file("source silent.mp4");
        s_music = s_dir->file("music four seconds.mp3");
        ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=30", "-f", "lavfi", "-i",
                     "sine=f=500:r=48000:d=30", "-ac", "2", "-c:v", "libx264", "-preset",
                     "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", s_with_audio});
        ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=80", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", s_silent});
        ffmpeg_make({"-f", "lavfi", "-i", "sine=f=300:r=22050:d=4", "-ac", "1", "-c:a",
                     "libmp3lame", s_music});
    }
    static void TearDownTestSuite() { delete s_dir; }

    // The member dir already exists when this runs, so it is not created under the changed TMPDIR.
    // Keeping the scratch location private to the test is what lets scratch_folders(tmp) expect
    // exactly 0, whatever other programs leave in the system's temporary folder.
    void SetUp() override {
        // Every build in these tests makes its scratch folder inside this test's folder.
        tmp = dir.path() / "tmp";
        fs::create_directories(tmp);
        qputenv("TMPDIR", QByteArray::fromStdString(tmp.string()));
        // The fastest x264 preset keeps the suite quick; tests that depend on encoder speed or on
        // a bad preset replace it.
        params.preset = "ultrafast";
    }
    // gtest calls this even after a failed ASSERT has ended the test body early, so a changed
    // TMPDIR does not carry over, including the one set by the single-quote test.
    void TearDown() override { qunsetenv("TMPDIR"); }

    static ScratchDir* s_dir;
    static std::string s_with_audio, s_silent, s_music;
    ScratchDir dir;
    fs::path tmp;
    RenderParams params = brelvik::testing::default_render_params();
    Recorder rec;
};

ScratchDir* Build::s_dir = nullptr;
std::string Build::s_with_audio, Build::s_silent, Build::s_music;

}  // namespace

// Covers the three classes and speech in one standard build. At 1x, 2.5x and 10x the parts last
// 0.6, 4, 2, 6 and 0.9 s, so the estimate is 13.5 s, and five clips allow 0.6 s of difference.
TEST_F(Build, output_matches_the_estimate_and_has_h264_and_aac) {
    const Timeline tl = {seg(0, 6, SegmentClass::L), seg(6, 10, SegmentClass::H, true),
                         seg(10, 15, SegmentClass::M), seg(15, 21, SegmentClass::H),
                         seg(21, 30, SegmentClass::L)};
    const std::string out = dir.file("highlight.mp4");
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    EXPECT_EQ(brelvik::testing::why(r), "");
    EXPECT_EQ(probe(out, "stream=codec_name", "v"), "h264");
    EXPECT_EQ(probe(out, "stream=codec_name", "a"), "aac");
    const double estimate = scoring::estimate_output_duration(tl, {1.0, 2.5, 10.0});
    EXPECT_NEAR(number(probe(out, "format=duration")), estimate, kPerClip * 5);
    // Each clip starts in sync; its audio may end up to a frame before its video.
    EXPECT_NEAR(number(probe(out, "stream=duration", "a")),
                number(probe(out, "stream=duration", "v")), kPerClip * 5);
    // One line per segment and nothing else: the output path needed no change, so no notice comes
    // first. Index 1 is therefore segment 2, the one with speech.
    ASSERT_EQ(rec.lines.size(), 5u);
    EXPECT_EQ(rec.lines[1], "OK 2/5  S  6.0-10.0s  1x  audio=Source");
    EXPECT_EQ(rec.lines[4], "OK 5/5  L  21.0-30.0s  10x  audio=Mute");
    // The clips advance the progress by segment to their share; the join's own reports go on
    // from there to the end.
    ASSERT_GT(rec.progress.size(), 5u);
    // The first five reports belong to the clips, which share 0.6 of the whole: 0.12, 0.24, 0.36,
    // 0.48 and 0.6. Anything after them comes from the join.
    const std::vector<double> by_clip(rec.progress.begin(), rec.progress.begin() + 5);
    for (size_t i = 0; i < by_clip.size(); ++i)
        EXPECT_NEAR(by_clip[i], 0.6 * static_cast<double>(i + 1) / 5.0, 1e-9) << i;
    EXPECT_TRUE(std::is_sorted(rec.progress.begin(), rec.progress.end()));
    EXPECT_EQ(rec.progress.back(), 1.0);
    // Success has to remove the scratch folder as well, not only failure and stop.
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Build, everything_cut_writes_nothing) {
    // Both spellings must select the cut behaviour; if one were not recognised, its segment would
    // be encoded and the build would succeed.
    params.speeds.behavior_m = brelvik::scoring::behavior_of("Cut");
    params.speeds.behavior_l = brelvik::scoring::behavior_of("cut");
    const Timeline tl = {seg(0, 10, SegmentClass::M), seg(10, 20, SegmentClass::L)};
    const std::string out = dir.file("nothing.mp4");
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(brelvik::testing::why(r), "No clips generated (everything cut?)");
    EXPECT_EQ(rec.lines, (std::vector<std::string>{"SKIP 1/2  M  0.0-10.0s  (CUT)",
                                                   "SKIP 2/2  L  10.0-20.0s  (CUT)"}));
    // Skipped segments advance the progress just as encoded ones do, so it reaches the clips' full
    // share and stays there, because no join follows.
    EXPECT_EQ(rec.progress.back(), 0.6);  // every segment walked; nothing to join
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Build, stop_before_a_segment_leaves_nothing_behind) {
    const Timeline tl = {seg(0, 3, SegmentClass::H), seg(3, 6, SegmentClass::H),
                         seg(6, 9, SegmentClass::H)};
    const std::string out = dir.file("stopped.mp4");
    // An older file at the output path shows that a stopped build does not touch it; with no file
    // there, an early overwrite followed by a delete would go unnoticed.
    brelvik::testing::write_file(out, "earlier file");
    // Becomes true once two segments are reported done, so the build has to notice it before
    // finishing the third. The count of exactly two lines below depends on that.
    rec.stop = [&] { return rec.lines.size() >= 2; };
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    EXPECT_TRUE(r.was_stopped()) << brelvik::testing::why(r);
    EXPECT_EQ(rec.lines.size(), 2u);
    EXPECT_EQ(brelvik::testing::read_file(out), "earlier file");
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Build, output_entries_land_where_they_name) {
    const Timeline tl = {seg(0, 2, SegmentClass::H)};
    // The text given as output path, the folder the file must end up in, and whether the build
    // must announce that it changed the path.
    struct Case {
        std::string typed;
        std::string folder;
        bool notice;
    };
    const std::string d = dir.path().string();
    fs::create_directories(dir.path() / "existing");
    // The first two name a folder, with a trailing slash or because it already exists, so the
    // build picks the file name. The third lacks an extension and gets ".mp4", the fourth loses
    // its surrounding quotes, and the last is used as typed, so no notice may appear.
    const Case cases[] = {
        {d + "/clips/", d + "/clips", true},   {d + "/existing", d + "/existing", true},
        {d + "/made/best", d + "/made", true}, {"\"" + d + "/quoted.mp4\"", d, true},
        {d + "/plain.mp4", d, false},
    };
    for (const auto& c : cases) {
        // A new recorder for each case, since the notice is looked for in the first line.
        Recorder r;
        const BuildResult res = export_smart(s_with_audio, tl, c.typed, params, r.reporter());
        ASSERT_TRUE(res.ok()) << c.typed << ": " << brelvik::testing::why(res);
        const bool noticed =
            !r.lines.empty() && r.lines[0].rfind("[i] Output normalized: ", 0) == 0;
        EXPECT_EQ(noticed, c.notice) << c.typed;
        // The prefix "[i] Output normalized: " is 23 characters long, so the rest of the line is
        // the path really used. Changing the wording of that notice means changing this number
        // too.
        const std::string written = noticed ? r.lines[0].substr(23) : c.typed;
        EXPECT_TRUE(fs::exists(written)) << written;
        EXPECT_EQ(fs::path(written).parent_path(), fs::path(c.folder)) << c.typed;
    }
    EXPECT_TRUE(fs::exists(d + "/made/best.mp4"));
}

TEST_F(Build, scratch_location_with_a_single_quote) {
    // A single quote ends a quoted string in ffmpeg's own file and filter syntax, so paths below
    // this folder work only if they are escaped correctly wherever they are written into such
    // text.
    const fs::path quoted = dir.path() / "it's tmp";
    fs::create_directories(quoted);
    qputenv("TMPDIR", QByteArray::fromStdString(quoted.string()));
    const Timeline tl = {seg(0, 2, SegmentClass::H), seg(2, 4, SegmentClass::L)};
    const std::string out = dir.file("quote.mp4");
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    // 2 s at 1x plus 2 s at 10x gives 2.2 s, with 0.24 s of tolerance for two clips.
    EXPECT_NEAR(number(probe(out, "format=duration")), 2.2, kPerClip * 2);
    // Looks in the quoted folder, as TMPDIR points there during this test and not at tmp.
    EXPECT_EQ(scratch_folders(quoted), 0);
}

TEST_F(Build, failing_encode_reports_the_tool_text) {
    // x264 rejects an unknown preset and repeats its name in the error, so finding the name in the
    // result shows that the tool's own text was passed on.
    params.preset = "no-such-preset";
    const Timeline tl = {seg(0, 2, SegmentClass::H)};
    const std::string out = dir.file("fail.mp4");
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(brelvik::testing::why(r).find("no-such-preset"), std::string::npos)
        << brelvik::testing::why(r);
    // The error text handed back is bounded, however much the tool prints.
    EXPECT_LE(brelvik::testing::why(r).size(), 4000u);
    // A segment's line means its clip is done, so a first encode that fails must leave the log
    // empty.
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Build, unusable_speed_ends_before_any_encode) {
    // A speed of zero would divide the segment's length by zero. The H segment before it is valid,
    // so an empty log shows that the speeds are checked up front and not when their segment is
    // reached.
    params.speeds.speed_l = 0.0;
    const Timeline tl = {seg(0, 2, SegmentClass::H), seg(2, 4, SegmentClass::L)};
    const BuildResult r = export_smart(s_with_audio, tl, dir.file("x.mp4"), params, rec.reporter());
    EXPECT_FALSE(r.ok());
    EXPECT_NE(brelvik::testing::why(r).find("Speed L"), std::string::npos);
    EXPECT_TRUE(rec.lines.empty());
    EXPECT_FALSE(fs::exists(dir.file("x.mp4")));
}

TEST_F(Build, a_missing_tool_is_an_error_outside_the_result) {
    // media::FFMPEG is a global shared with the other tests, so the real path is saved here and
    // put back below. EXPECT_THROW lets the test go on when it fails, which means the restore is
    // still reached.
    const std::string saved = media::FFMPEG;
    media::FFMPEG = dir.file("gone/ffmpeg");
    const Timeline tl = {seg(0, 2, SegmentClass::H)};
    // A tool that cannot be started is thrown as an exception and not returned as a failed
    // BuildResult, so callers have to handle both. The scratch folder must be gone on this path
    // too.
    EXPECT_THROW(export_smart(s_with_audio, tl, dir.file("y.mp4"), params, rec.reporter()),
                 media::ToolStartError);
    media::FFMPEG = saved;
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Build, a_failing_join_leaves_the_file_that_stood_there_and_no_new_folders) {
    // A stand-in for ffmpeg that writes a broken file and fails when asked to write the output
    // (the join, or fast mode's one run), like a full disk; every other command goes to the real
    // tool.
    const std::string wrapper = dir.file("ffmpeg-failing-join");
    // The loop leaves the last argument, ffmpeg's output file, in $last. Only a name containing
    // ".partial-" triggers the failure, so the clips are encoded normally and the build gets as
    // far as writing its output. Otherwise exec replaces the shell with the real ffmpeg, which
    // keeps its exit code and arguments unchanged. The real path stands between single quotes and
    // so must not contain one.
    brelvik::testing::write_file(wrapper,
                                 "#!/bin/sh\n"
                                 "for a in \"$@\"; do last=\"$a\"; done\n"
                                 "case \"$last\" in *.partial-*) echo broken > \"$last\"; "
                                 "echo 'No space left on device' >&2; exit 1;; esac\n"
                                 "exec '" +
                                     media::FFMPEG + "' \"$@\"\n");
    fs::permissions(wrapper, fs::perms::owner_all);
    const std::string saved = media::FFMPEG;
    media::FFMPEG = wrapper;
    const Timeline tl = {seg(0, 2, SegmentClass::H), seg(2, 4, SegmentClass::L)};
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "standard");
        params.fast = fast;
        const std::string kept = dir.file("kept.mp4");
        // Written again on each pass, so both modes start with the same file in place.
        brelvik::testing::write_file(kept, "the highlight from yesterday");
        Recorder r1;
        const BuildResult over = export_smart(s_with_audio, tl, kept, params, r1.reporter());
        EXPECT_FALSE(over.ok());
        EXPECT_NE(brelvik::testing::why(over).find("No space left on device"), std::string::npos)
            << brelvik::testing::why(over);
        EXPECT_EQ(brelvik::testing::read_file(kept), "the highlight from yesterday");

        Recorder r2;
        // Neither parent folder exists yet, so the build has to create both and, on failure,
        // remove both. Checking the upper one, "new", covers the lower one as well.
        const std::string nested = dir.file("new/deeper/best.mp4");
        EXPECT_FALSE(export_smart(s_with_audio, tl, nested, params, r2.reporter()).ok());
        EXPECT_FALSE(fs::exists(dir.path() / "new"));
        for (const auto& e : fs::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos)
                << e.path();
        }
        EXPECT_EQ(scratch_folders(tmp), 0);
    }
    media::FFMPEG = saved;
}

TEST_F(Build, music_continues_exactly_across_the_end_of_the_music_file) {
    // 40 s of muted output in 16 stretches of 2.5 s over a 4-second music file.
    params.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    // Each 5 s segment becomes 2.5 s, so the second stretch runs from 2.5 to 5 s of output and
    // crosses the end of the 4 s music. Over 40 s the music is played ten times, with the wrap
    // falling inside some stretches and between others.
    params.speeds.speed_l = 2.0;
    params.music_path = s_music;
    Timeline tl;
    for (int i = 0; i < 16; ++i) tl.push_back(seg(i * 5.0, i * 5.0 + 5.0, SegmentClass::L));
    const std::string out = dir.file("music.mp4");
    const BuildResult r = export_smart(s_silent, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    for (const auto& l : rec.lines) EXPECT_NE(l.find("+music"), std::string::npos) << l;
    const double video = number(probe(out, "stream=duration", "v"));
    const double audio = number(probe(out, "stream=duration", "a"));
    EXPECT_NEAR(video, 40.0, kPerClip * 16);
    EXPECT_NEAR(audio, video, kPerClip * 16);
    // The joined audio decodes cleanly.
    EXPECT_TRUE(decodes_cleanly(out));
}

TEST_F(Build, music_and_source_audio_of_other_formats_join_cleanly) {
    // Source 48 kHz stereo, music 22.05 kHz mono: the clips are brought to one audio format.
    params.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    params.music_path = s_music;
    const Timeline tl = {seg(0, 5, SegmentClass::H), seg(5, 25, SegmentClass::L),
                         seg(25, 30, SegmentClass::M)};
    const std::string out = dir.file("mixed.mp4");
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    EXPECT_TRUE(decodes_cleanly(out));
    EXPECT_NEAR(number(probe(out, "stream=duration", "a")),
                number(probe(out, "stream=duration", "v")), kPerClip * 3);
    EXPECT_NEAR(number(probe(out, "format=duration")), 5 + 2 + 2, kPerClip * 3);
}

TEST_F(Build, silent_source_with_music_gets_continuous_audio) {
    // The recording has no audio stream, so the H parts need silence of their own. Without it the
    // audio would hold only the 2 s of music and fall short of the 10 s video (4 + 2 + 4).
    params.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    params.music_path = s_music;
    const Timeline tl = {seg(0, 4, SegmentClass::H), seg(4, 24, SegmentClass::L),
                         seg(24, 28, SegmentClass::H)};
    const std::string out = dir.file("silent_music.mp4");
    const BuildResult r = export_smart(s_silent, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    const double video = number(probe(out, "stream=duration", "v"));
    EXPECT_NEAR(video, 10.0, kPerClip * 3);
    EXPECT_NEAR(number(probe(out, "stream=duration", "a")), video, kPerClip * 3);
}

TEST_F(Build, silent_source_without_music_has_no_audio) {
    const Timeline tl = {seg(0, 4, SegmentClass::H), seg(4, 24, SegmentClass::L)};
    // A music path that does not exist counts as no music: the build succeeds, and with nothing to
    // hear the output gets no audio stream at all.
    params.music_path = dir.file("no such music.mp3");
    const std::string out = dir.file("silent.mp4");
    const BuildResult r = export_smart(s_silent, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    EXPECT_EQ(probe(out, "stream=codec_name", "a"), "");
    EXPECT_EQ(rec.lines[1], "OK 2/2  L  4.0-24.0s  10x  audio=Mute");
}

// Builds the same timeline with both engines and compares them. The tolerance is one 25 fps frame
// (0.04 s) per segment, 0.2 s in all, tighter than the three frames per clip allowed against the
// estimate.
TEST_F(Build, fast_mode_in_one_run_has_the_standard_length_and_lines) {
    const Timeline tl = {seg(0, 6, SegmentClass::L), seg(6, 10, SegmentClass::H, true),
                         seg(10, 15, SegmentClass::M), seg(15, 21, SegmentClass::H),
                         seg(21, 30, SegmentClass::L)};
    const std::string standard = dir.file("standard.mp4");
    const std::string fast = dir.file("fast.mp4");
    ASSERT_TRUE(export_smart(s_with_audio, tl, standard, params, rec.reporter()).ok());
    // A copy with only the mode changed, so a difference between the two results comes from the
    // engine.
    RenderParams fp = params;
    fp.fast = true;
    Recorder fast_rec;
    const BuildResult r = export_smart(s_with_audio, tl, fast, fp, fast_rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    EXPECT_EQ(fast_rec.lines, rec.lines);  // the same per-segment lines
    // The encoder's position, from 0 to the end, never going back.
    ASSERT_GE(fast_rec.progress.size(), 2u);
    // Fast mode reports the encoder's position in its one run, so it starts at exactly 0, whereas
    // the standard engine's first report comes when a clip is finished.
    EXPECT_EQ(fast_rec.progress.front(), 0.0);
    EXPECT_EQ(fast_rec.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(fast_rec.progress.begin(), fast_rec.progress.end()));
    const double v = number(probe(fast, "stream=duration", "v"));
    EXPECT_NEAR(v, number(probe(standard, "stream=duration", "v")), 0.04 * 5);
    EXPECT_NEAR(number(probe(fast, "stream=duration", "a")), v, 0.04 * 5);
    EXPECT_TRUE(decodes_cleanly(fast));
    EXPECT_EQ(probe(fast, "stream=codec_name", "v"), "h264");
    EXPECT_EQ(probe(fast, "stream=codec_name", "a"), "aac");
}

TEST_F(Build, fast_mode_with_music_over_a_silent_source) {
    params.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    params.music_path = s_music;
    params.fast = true;
    const Timeline tl = {seg(0, 4, SegmentClass::H), seg(4, 24, SegmentClass::L),
                         seg(24, 28, SegmentClass::H)};
    const std::string out = dir.file("fast_music.mp4");
    const BuildResult r = export_smart(s_silent, tl, out, params, rec.reporter());
    ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
    const double video = number(probe(out, "stream=duration", "v"));
    EXPECT_NEAR(video, 10.0, kPerClip * 3);
    EXPECT_NEAR(number(probe(out, "stream=duration", "a")), video, kPerClip * 3);
    EXPECT_TRUE(decodes_cleanly(out));
}

// The mean level in dB of the band around `hz` of a file's sound between two output times.
double band_level(const std::string& file, double hz, double from, double to) {
    const std::string band =
        "bandpass=f=" + std::to_string(static_cast<int>(hz)) + ":width_type=q:w=8";
    const std::string text =
        media::run_capture({media::FFMPEG, "-hide_banner", "-ss", std::to_string(from), "-t",
                            std::to_string(to - from), "-i", file, "-map", "0:a:0", "-af",
                            band + "," + band + "," + band + ",volumedetect", "-f", "null", "-"})
            .output;
    const size_t at = text.find("mean_volume: ");
    return at == std::string::npos ? 0.0 : std::stod(text.substr(at + 13));
}

TEST_F(Build, a_muted_part_plays_its_music_and_nothing_of_the_recordings_sound) {
    // The recording's 500 Hz tone at 1x, then a muted part at 2x with the 300 Hz music, then 1x.
    params.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    params.speeds.speed_l = 2.0;
    params.music_path = s_music;
    // The parts last 4 s each in the output: 4 s at 1x, 8 s at 2x, 4 s at 1x. The measured windows
    // stay at least 0.4 s inside their part, so small shifts at the cuts do not matter.
    const Timeline tl = {seg(0, 4, SegmentClass::H), seg(4, 12, SegmentClass::L),
                         seg(12, 16, SegmentClass::H)};
    // Copying is tried only together with fast mode. The names in the trace and in the output file
    // tell the three variants apart.
    for (const auto& [fast, copy] : {std::pair{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(fast ? (copy ? "one run, copying" : "one run") : "clips");
        params.fast = fast;
        params.copy = copy;
        const std::string out =
            dir.file(std::string("heard") + (fast ? "_fast" : "") + (copy ? "_copy" : "") + ".mp4");
        const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
        ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
        // Output 4-8 s is the muted part: the music at its volume, the recording's tone gone.
        EXPECT_GT(band_level(out, 300, 4.4, 7.6), -30.0);
        // Compares the tone with its own level in the first part, so the check does not depend on
        // how loud the source is; 30 dB lower is about a thirtieth of the amplitude.
        EXPECT_LT(band_level(out, 500, 4.4, 7.6), band_level(out, 500, 1.0, 3.6) - 30.0);
        EXPECT_GT(band_level(out, 500, 9.0, 11.0), -30.0) << "the tone is back after it";
        EXPECT_NEAR(number(probe(out, "stream=duration", "a")),
                    number(probe(out, "stream=duration", "v")), kPerClip * 3);
    }
}

TEST_F(Build, stop_ends_the_part_being_encoded_at_once) {
    // One long kept part, encoded slowly: a stop asked for as soon as its encode has started
    // ends that encode, so its part is never reported done.
    params.preset = "veryslow";
    const Timeline tl = {seg(0, 30, SegmentClass::H)};
    const std::string out = dir.file("stopped_long.mp4");
    // Atomic because the start callback and the stop query may run on different threads.
    std::atomic<bool> encoding{false};
    // The preset's name appears only in the arguments of an encode, so a probe or another helper
    // run does not set the flag and the stop cannot come before the encode starts.
    brelvik::media::watch_starts([&](const std::vector<std::string>& args) {
        if (std::find(args.begin(), args.end(), "veryslow") != args.end()) encoding = true;
    });
    rec.stop = [&] { return encoding.load(); };
    const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
    // The callback refers to a local variable, so it has to be removed before the test returns.
    brelvik::media::watch_starts({});
    EXPECT_TRUE(r.was_stopped()) << brelvik::testing::why(r);
    EXPECT_TRUE(encoding.load());
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(rec.lines.empty()) << rec.lines.front();
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(scratch_folders(tmp), 0);
}

TEST_F(Build, fast_mode_stops_at_once_and_reports_failures) {
    params.fast = true;
    const Timeline tl = {seg(0, 3, SegmentClass::H), seg(3, 6, SegmentClass::L),
                         seg(6, 9, SegmentClass::H), seg(9, 12, SegmentClass::L),
                         seg(12, 15, SegmentClass::H)};
    const std::string out = dir.file("fast_stopped.mp4");
    // Stop as soon as the encoder reports a position: the one run is ended there, not finished.
    rec.stop = [&] { return !rec.progress.empty() && rec.progress.back() > 0.0; };
    const BuildResult stopped = export_smart(s_with_audio, tl, out, params, rec.reporter());
    EXPECT_TRUE(stopped.was_stopped()) << brelvik::testing::why(stopped);
    // Every segment's line comes before the encode: they describe the plan.
    ASSERT_EQ(rec.lines.size(), 5u);
    for (size_t i = 0; i < rec.lines.size(); ++i) {
        EXPECT_EQ(rec.lines[i].rfind("OK " + std::to_string(i + 1) + "/5", 0), 0u) << rec.lines[i];
    }
    // A run that went on to the end would have reported 1.0.
    EXPECT_LT(rec.progress.back(), 1.0);
    EXPECT_FALSE(fs::exists(out));
    for (const auto& e : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
    }
    EXPECT_EQ(scratch_folders(tmp), 0);

    params.preset = "no-such-preset";
    // A new recorder without a stop function is needed here: the old one still holds a position
    // above zero and would stop this build before its error could be seen.
    Recorder failing;
    const BuildResult failed = export_smart(s_with_audio, tl, out, params, failing.reporter());
    EXPECT_FALSE(failed.ok());
    EXPECT_NE(brelvik::testing::why(failed).find("no-such-preset"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(scratch_folders(tmp), 0);
}

namespace {

// The mean volume in dB of `seconds` of a file's sound from `at`.
double mean_volume(const std::string& file, double at, double seconds) {
    const auto r = media::run_capture({media::FFMPEG, "-hide_banner", "-ss", std::to_string(at),
                                       "-t", std::to_string(seconds), "-i", file, "-af",
                                       "volumedetect", "-f", "null", "-"});
    const size_t pos = r.output.find("mean_volume: ");
    return pos == std::string::npos ? 0.0 : std::stod(r.output.substr(pos + 13));
}

// The mean luma PSNR of two files' pictures, frame against frame.
double picture_psnr(const std::string& a, const std::string& b) {
    const auto r = media::run_capture({media::FFMPEG, "-hide_banner", "-i", a, "-i", b, "-lavfi",
                                       "[0:v][1:v]psnr", "-f", "null", "-"});
    const size_t pos = r.output.find(" y:");
    return pos == std::string::npos ? 0.0 : std::stod(r.output.substr(pos + 3));
}

}  // namespace

TEST_F(Build, fast_mode_in_one_run_matches_the_build_per_segment) {
    // Sound that grows louder every five seconds, so a level tells where it comes from.
    const std::string source = dir.file("steps.mp4");
    // The amplitude is 0.1 for the first five seconds and rises by 0.1 per step, reaching 0.8 from
    // 35 s on.
    ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=40", "-f", "lavfi", "-i",
                 "aevalsrc='0.1*(1+floor(t/5))*sin(2*PI*440*t)':s=48000:d=40", "-c:v", "libx264",
                 "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", source});
    params.fast = true;
    params.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    params.music_path = s_music;
    params.speeds.behavior_m = brelvik::scoring::behavior_of("Cut");
    // All three classes, speech, a cut class and two music stretches: the output is
    // L 0.8 s (music), S 6 s, H 6 s, L 0.8 s (music), H 6 s.
    const Timeline tl = {seg(0, 8, SegmentClass::L),   seg(8, 14, SegmentClass::H, true),
                         seg(14, 20, SegmentClass::M), seg(20, 26, SegmentClass::H),
                         seg(26, 34, SegmentClass::L), seg(34, 40, SegmentClass::H)};
    const std::string each = dir.file("per_segment.mp4");
    // The build per segment comes first, as the reference for the runs below. Fast mode stays on;
    // only one_graph changes.
    params.one_graph = false;
    Recorder per_segment;
    ASSERT_TRUE(export_smart(source, tl, each, params, per_segment.reporter()).ok());
    params.one_graph = true;
    // One run; and runs of two kept segments each, joined.
    for (const int size : {400, 2}) {
        SCOPED_TRACE(size);
        params.one_graph_size = size;
        const std::string one = dir.file("one_graph_" + std::to_string(size) + ".mp4");
        Recorder r;
        const BuildResult built = export_smart(source, tl, one, params, r.reporter());
        ASSERT_TRUE(built.ok()) << brelvik::testing::why(built);
        EXPECT_EQ(r.lines, per_segment.lines);
        // Lengths within a frame per kept segment; the same streams.
        for (const char* stream : {"v", "a"}) {
            EXPECT_NEAR(number(probe(one, "stream=duration", stream)),
                        number(probe(each, "stream=duration", stream)), 5 * 0.04)
                << stream;
        }
        EXPECT_NEAR(number(probe(one, "stream=duration", "v")), 19.6, 5 * 0.04);
        for (const char* entry : {"stream=codec_name,width,height,r_frame_rate",
                                  "stream=codec_name,sample_rate,channels"}) {
            // Picks the stream the entry belongs to: only the video entry asks for a width.
            const char* stream = std::string(entry).find("width") != std::string::npos ? "v" : "a";
            EXPECT_EQ(probe(one, entry, stream), probe(each, entry, stream)) << entry;
        }
        // The same pictures, frame for frame (one frame off gives about 20 dB on this pattern).
        EXPECT_GT(picture_psnr(one, each), 35.0);
        // The same sound at known times: speech, a highlight, the music stretches.
        for (const double at : {0.2, 3.0, 9.0, 13.0, 16.0}) {
            EXPECT_NEAR(mean_volume(one, at, 0.4), mean_volume(each, at, 0.4), 1.0) << at;
        }
        // The source's level at 10 s and at 36 s differs by a factor of 3.5: the parts come from
        // where they should.
        EXPECT_GT(mean_volume(one, 16.0, 0.4) - mean_volume(one, 3.0, 0.4), 8.0);
    }
}

TEST_F(Build, a_cards_encoder_that_cannot_be_opened_gives_way_to_the_software_encoder) {
    const std::string real = media::FFMPEG;
    const std::string stand_in = brelvik::testing::write_stand_in_ffmpeg(dir.path(), real, false);
    const Timeline tl = {seg(0, 6, SegmentClass::L), seg(6, 10, SegmentClass::H, true),
                         seg(10, 15, SegmentClass::M)};
    const double estimate = scoring::estimate_output_duration(tl, {1.0, 2.5, 10.0});
    for (const bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "standard");
        // Guards the list, since the build may start its runs from more than one thread.
        std::mutex mutex;
        std::vector<std::string> encoders;  // every -c:v the build's runs name
        media::watch_starts([&](const std::vector<std::string>& args) {
            std::lock_guard<std::mutex> lock(mutex);
            // Stops one short of the end because the encoder's name is the argument after "-c:v".
            for (size_t i = 0; i + 1 < args.size(); ++i)
                if (args[i] == "-c:v") encoders.push_back(args[i + 1]);
        });
        params.fast = fast;
        params.encoder = brelvik::testing::kStandInEncoder;
        // Cleared on each pass, so the count of fallback messages covers one build and must be
        // exactly one.
        rec = Recorder{};
        const std::string out = dir.file(fast ? "fast.mp4" : "standard.mp4");
        media::FFMPEG = stand_in;
        const BuildResult r = export_smart(s_with_audio, tl, out, params, rec.reporter());
        // Both globals are put back before the first ASSERT, which could leave the test early. The
        // callback also refers to the mutex and list of this loop pass and must not outlive them.
        media::FFMPEG = real;
        media::watch_starts({});
        ASSERT_TRUE(r.ok()) << brelvik::testing::why(r);
        EXPECT_EQ(std::count(rec.said.begin(), rec.said.end(), "log_encoder_fallback"), 1);
        // The card's encoder is only tried; every encode is the software one's.
        ASSERT_FALSE(encoders.empty());
        // The card's encoder must come first and only once: the build tries it, then remembers the
        // failure for all later runs instead of trying again for each segment.
        EXPECT_EQ(encoders.front(), brelvik::testing::kStandInEncoder);
        EXPECT_EQ(std::count(encoders.begin(), encoders.end(), brelvik::testing::kStandInEncoder),
                  1);
        EXPECT_EQ(probe(out, "stream=codec_name", "v"), "h264");
        EXPECT_NEAR(number(probe(out, "format=duration")), estimate, kPerClip * 3);
    }
}
