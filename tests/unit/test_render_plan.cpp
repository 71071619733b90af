/*
 * Checks how a build is planned by comparing commands, filter graphs, log lines and paths with
 * expected values; ffmpeg itself is not started. A timeline and settings go through plan_segment
 * one segment at a time, each plan handing the music position on to the next, and the clips then
 * meet in a concat list and a join command. The fast way puts runs of segments into one graph
 * instead, and choose_engine picks between the two. Arguments are compared in order, since ffmpeg
 * ties an option to the input or output that follows it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "media/tools.h"
#include "render/export.h"
#include "render/one_graph.h"
#include "render/segment_render.h"
#include "support/defaults.h"
#include "support/scratch.h"
#include "support/words.h"

namespace fs = std::filesystem;
using namespace brelvik;
using namespace brelvik::render;

namespace {

Segment seg(double s, double e, SegmentClass c, bool speech = false) {
    return {s, e, c, speech};
}

// Five segments over 60.4 seconds with music and source sound, shared by several tests. They
// change p or f first and then call plans(), which reads both afresh. f.total goes into the log
// lines and has to match the length of the timeline.
struct WorkedExample {
    Timeline timeline = {seg(0, 20, SegmentClass::L), seg(20, 26, SegmentClass::H, true),
                         seg(26, 56, SegmentClass::L), seg(56, 60, SegmentClass::M),
                         seg(60, 60.4, SegmentClass::L)};
    RenderParams p = brelvik::testing::default_render_params();
    BuildFacts f;
    WorkedExample() {
        p.input_path = "in.mkv";
        p.music_path = "music.mp3";
        f.src_has_audio = true;
        f.use_music = true;
        f.temp_dir = "/tmp/smart_k3x9";
        f.total = 5;
    }
    // Plans in timeline order, because each segment starts its music where the one before left
    // off. Segment numbers count from 1, as the log lines and clip names show them.
    std::vector<SegmentPlan> plans() const {
        std::vector<SegmentPlan> out;
        double cursor = 0.0;
        for (size_t i = 0; i < timeline.size(); ++i) {
            out.push_back(plan_segment(timeline[i], static_cast<int>(i + 1), p, f, cursor));
            cursor = out.back().next_music_cursor;
        }
        return out;
    }
};

}  // namespace

TEST(AtempoChain, stages_within_half_and_double) {
    // Factors of 2 are split off until the rest lies within 0.5 to 2: 25 gives four stages of 2
    // and a rest of 25 / 16 = 1.5625. Slowing down works the same way with 0.5, so 0.3 becomes 0.5
    // and 0.6. An exact 2 stays one stage, with no "atempo=1" after it.
    const std::pair<double, const char*> cases[] = {
        {1.0, "atempo=1"},
        {2.0, "atempo=2"},
        {2.2, "atempo=2,atempo=1.1"},
        {2.5, "atempo=2,atempo=1.25"},
        {6, "atempo=2,atempo=2,atempo=1.5"},
        {10, "atempo=2,atempo=2,atempo=2,atempo=1.25"},
        {25, "atempo=2,atempo=2,atempo=2,atempo=2,atempo=1.5625"},
        {0.3, "atempo=0.5,atempo=0.6"},
    };
    for (const auto& [speed, text] : cases) EXPECT_EQ(atempo_chain(speed), text) << speed;
}

TEST(PlanSegment, worked_example_row_by_row) {
    WorkedExample ex;
    const auto plans = ex.plans();
    // Segment 1 lasts 20 / 10 = 2 seconds once sped up, so it takes 2 seconds of music and starts
    // its 0.6 second fade-out at 1.4. Segment 3 lasts 3 seconds and goes on in the music at 2.000.
    // Segment 5 lasts a mere 0.04 seconds and gets its own sound silenced instead of music.
    const char* graphs[] = {
        "[0:v]setpts=PTS/10[v];[1:a]asetpts=N/SR/TB,atrim=start=0.000:duration=2.000,asetpts=N/SR/"
        "TB,"
        "afade=t=in:st=0:d=0.350,afade=t=out:st=1.400:d=0.600,volume=0.800[a]",
        "[0:v]setpts=PTS/1[v];[0:a]atempo=1[a]",
        "[0:v]setpts=PTS/10[v];[1:a]asetpts=N/SR/TB,atrim=start=2.000:duration=3.000,asetpts=N/SR/"
        "TB,"
        "afade=t=in:st=0:d=0.350,afade=t=out:st=2.400:d=0.600,volume=0.800[a]",
        "[0:v]setpts=PTS/2.5[v];[0:a]atempo=2,atempo=1.25[a]",
        "[0:v]setpts=PTS/10[v];[0:a]atempo=2,atempo=2,atempo=2,atempo=1.25,volume=0[a]",
    };
    // Speech is logged as S, although its clip keeps the class letter H in the file name.
    const char* logs[] = {
        "OK 1/5  L  0.0-20.0s  10x  audio=Mute +music",  "OK 2/5  S  20.0-26.0s  1x  audio=Source",
        "OK 3/5  L  26.0-56.0s  10x  audio=Mute +music", "OK 4/5  M  56.0-60.0s  2.5x  audio=Speed",
        "OK 5/5  L  60.0-60.4s  10x  audio=Mute",
    };
    const char* clips[] = {"seg_00001_L.mp4", "seg_00002_H.mp4", "seg_00003_L.mp4",
                           "seg_00004_M.mp4", "seg_00005_L.mp4"};
    // The music position moves on by the output length of segments that play music: 2 after the
    // first, 2 + 3 = 5 after the third. The others pass it on unchanged.
    const double cursors[] = {2.0, 2.0, 5.0, 5.0, 5.0};
    ASSERT_EQ(plans.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_FALSE(plans[i].skipped);
        EXPECT_EQ(plans[i].filter_graph, graphs[i]) << i + 1;
        EXPECT_EQ(plans[i].log_line, logs[i]) << i + 1;
        EXPECT_EQ(fs::path(plans[i].clip_path).filename(), clips[i]);
        EXPECT_NEAR(plans[i].next_music_cursor, cursors[i], 1e-12) << i + 1;
    }
    const std::string f = media::FFMPEG;
    // -ss and -t stand before -i and so limit what is read from the source: 20 seconds of input,
    // not the 2 seconds of the clip. -stream_loop -1 repeats the music without end, and the atrim
    // in the graph cuts it to length.
    EXPECT_EQ(plans[0].args, (std::vector<std::string>{f,
                                                       "-y",
                                                       "-hide_banner",
                                                       "-loglevel",
                                                       "error",
                                                       "-ss",
                                                       "0.000",
                                                       "-t",
                                                       "20.000",
                                                       "-i",
                                                       "in.mkv",
                                                       "-stream_loop",
                                                       "-1",
                                                       "-i",
                                                       "music.mp3",
                                                       "-filter_complex",
                                                       graphs[0],
                                                       "-map",
                                                       "[v]",
                                                       "-map",
                                                       "[a]",
                                                       "-c:v",
                                                       "libx264",
                                                       "-preset",
                                                       "veryfast",
                                                       "-crf",
                                                       "23",
                                                       "-movflags",
                                                       "+faststart",
                                                       "-c:a",
                                                       "aac",
                                                       "-b:a",
                                                       "160k",
                                                       "/tmp/smart_k3x9/seg_00001_L.mp4"}));
    // A segment without music does not open the music file, even though the build uses music; its
    // command has a single input.
    EXPECT_EQ(plans[1].args, (std::vector<std::string>{f,
                                                       "-y",
                                                       "-hide_banner",
                                                       "-loglevel",
                                                       "error",
                                                       "-ss",
                                                       "20.000",
                                                       "-t",
                                                       "6.000",
                                                       "-i",
                                                       "in.mkv",
                                                       "-filter_complex",
                                                       graphs[1],
                                                       "-map",
                                                       "[v]",
                                                       "-map",
                                                       "[a]",
                                                       "-c:v",
                                                       "libx264",
                                                       "-preset",
                                                       "veryfast",
                                                       "-crf",
                                                       "23",
                                                       "-movflags",
                                                       "+faststart",
                                                       "-c:a",
                                                       "aac",
                                                       "-b:a",
                                                       "160k",
                                                       "/tmp/smart_k3x9/seg_00002_H.mp4"}));
    // Argument 8 is the value after -t. 60.4 - 60 is not exactly 0.4 in binary, and the three
    // decimals hide the difference.
    EXPECT_EQ(plans[4].args[8], "0.400");
}

TEST(PlanSegment, without_source_audio) {
    WorkedExample ex;
    ex.f.src_has_audio = false;
    const auto plans = ex.plans();
    // These are segments 2, 4 and 5, which would have played or silenced the source's sound. With
    // none there, the graph has no second chain, hence no semicolon, and -an stands just before
    // the output path.
    for (int i : {1, 3, 4}) {
        EXPECT_EQ(plans[i].filter_graph.find(';'), std::string::npos) << i + 1;
        EXPECT_EQ(plans[i].args.end()[-2], "-an") << i + 1;
    }
    EXPECT_TRUE(plans[0].uses_music());
    EXPECT_TRUE(plans[2].uses_music());
    // When music is heard, the clips without sound get silence of their own length instead.
    ex.f.silent_fill = true;
    ex.f.uniform_audio = true;
    const auto filled = ex.plans();
    // The silence lasts as long as the sped-up picture: 4 / 2.5 = 1.6 seconds.
    EXPECT_EQ(filled[3].filter_graph,
              "[0:v]setpts=PTS/2.5[v];anullsrc=r=48000:cl=stereo,atrim=duration=1.600[a]");
    for (const auto& plan : filled) {
        const auto& a = plan.args;
        // The slice below steps back six places from the end, so a shorter list has to stop the
        // test here. The last argument is the output path and is left out of the comparison.
        ASSERT_GE(a.size(), 6u);
        EXPECT_EQ(std::vector<std::string>(a.end() - 6, a.end() - 1),
                  (std::vector<std::string>{"160k", "-ar", "48000", "-ac", "2"}));
    }
}

TEST(PlanSegment, edge_cases) {
    RenderParams p = brelvik::testing::default_render_params();
    // Speech ignores this speed: the H segment planned below still runs at 1x with its source
    // sound.
    p.speeds.speed_h = 2.0;
    p.speeds.speed_m = 12.5;
    p.speeds.speed_l = 1.25;
    p.audio_m_mode = brelvik::scoring::audio_mode_of("Mute");
    p.audio_l_mode = brelvik::scoring::audio_mode_of("Mute");
    p.music_path = "m.mp3";
    BuildFacts f;
    f.use_music = true;
    f.total = 9;
    f.temp_dir = "/t";

    auto speech = plan_segment(seg(1, 3, SegmentClass::H, true), 1, p, f, 0);
    EXPECT_EQ(speech.filter_graph, "[0:v]setpts=PTS/1[v];[0:a]atempo=1[a]");
    EXPECT_EQ(speech.log_line, "OK 1/9  S  1.0-3.0s  1x  audio=Source");

    auto tiny = plan_segment(seg(5, 5.004, SegmentClass::L), 2, p, f, 0);
    // The segment is 0.004 seconds long, but at least 0.010 is read; at speed 1.25 that leaves
    // 0.008 seconds of output.
    EXPECT_EQ(tiny.args[8], "0.010");
    EXPECT_FALSE(tiny.uses_music());  // 0.008 s of output: no music, silenced source
    EXPECT_EQ(tiny.log_line, "OK 2/9  L  5.0-5.0s  1.2x  audio=Mute");

    auto mid = plan_segment(seg(0, 25, SegmentClass::M), 3, p, f, 1.5);
    // Speeds are shown with two significant digits and ties go to the even one, so 12.5 reads 12x
    // here and 1.25 read 1.2x above. The log is rounded; the plan still works with 12.5.
    EXPECT_EQ(mid.log_line, "OK 3/9  M  0.0-25.0s  12x  audio=Mute +music");
    // 25 / 12.5 = 2 seconds of music on top of the starting position 1.5.
    EXPECT_NEAR(mid.next_music_cursor, 3.5, 1e-12);

    // The clip lasts 2 seconds, less than the 5 second fade-out. The fade then starts at 0 instead
    // of at -3 and keeps its length; a negative fade-in becomes 0, and a volume above 1 is passed
    // on.
    p.music_fade_out = 5.0;
    p.music_fade_in = -1.0;
    p.music_volume = 1.5;
    auto long_fade = plan_segment(seg(0, 25, SegmentClass::M), 3, p, f, 0);
    EXPECT_NE(long_fade.filter_graph.find(
                  "afade=t=in:st=0:d=0.000,afade=t=out:st=0.000:d=5.000,volume=1.500[a]"),
              std::string::npos);
    // Without a fade-out the filter stays in the graph, starting at the clip's end with length 0.
    p.music_fade_out = 0.0;
    auto no_fade = plan_segment(seg(0, 25, SegmentClass::M), 3, p, f, 0);
    EXPECT_NE(no_fade.filter_graph.find("afade=t=out:st=2.000:d=0.000"), std::string::npos);

    p.speeds.behavior_l = brelvik::scoring::behavior_of("CUT");
    auto cut = plan_segment(seg(10, 12.25, SegmentClass::L), 4, p, f, 7.0);
    EXPECT_TRUE(cut.skipped);
    EXPECT_TRUE(cut.args.empty());
    EXPECT_EQ(cut.log_line, "SKIP 4/9  L  10.0-12.2s  (CUT)");
    // A cut segment uses up no music, so the next one goes on from the same position.
    EXPECT_EQ(cut.next_music_cursor, 7.0);

    // "mute" in another letter case is not the Mute code: no music.
    p.audio_m_mode = brelvik::scoring::audio_mode_of("mute");
    EXPECT_FALSE(plan_segment(seg(0, 25, SegmentClass::M), 3, p, f, 0).uses_music());
    // Five digits are the least the number is padded to; a longer one is written in full rather
    // than shortened.
    auto big = plan_segment(seg(0, 1, SegmentClass::H), 123456, p, f, 0);
    EXPECT_EQ(fs::path(big.clip_path).filename(), "seg_123456_H.mp4");
}

TEST(Assembly, concat_list_escapes_quotes_and_backslashes) {
    const std::string text =
        concat_list_text({"C:\\Users\\user\\AppData\\Local\\Temp\\smart_k3x9\\seg_00001_L.mp4",
                          "/tmp/it's/seg_00002_H.mp4"});
    // Backslashes become forward slashes. Inside the list's single quotes nothing can be escaped,
    // so an apostrophe closes the quotes, follows as \' and opens them again.
    EXPECT_EQ(text,
              "file 'C:/Users/user/AppData/Local/Temp/smart_k3x9/seg_00001_L.mp4'\n"
              "file '/tmp/it'\\''s/seg_00002_H.mp4'\n");
}

TEST(Assembly, join_command_in_order) {
    RenderParams p = brelvik::testing::default_render_params();
    p.preset = "fast";
    p.crf = 20;
    // The leading space shows that the bitrate is handed on as typed, without trimming.
    p.ab = " 192k";
    // -safe 0 lets the concat list name absolute paths, which ffmpeg refuses otherwise. -progress
    // pipe:1 writes key=value lines to standard output, the kind progress_seconds reads.
    EXPECT_EQ(join_command("/t/concat.txt", p, "out.mp4"),
              (std::vector<std::string>{media::FFMPEG,  "-y",
                                        "-hide_banner", "-loglevel",
                                        "error",        "-nostats",
                                        "-progress",    "pipe:1",
                                        "-f",           "concat",
                                        "-safe",        "0",
                                        "-i",           "/t/concat.txt",
                                        "-c:v",         "libx264",
                                        "-preset",      "fast",
                                        "-crf",         "20",
                                        "-c:a",         "aac",
                                        "-b:a",         " 192k",
                                        "-movflags",    "+faststart",
                                        "out.mp4"}));
}

TEST(Assembly, output_path_normalisation) {
    brelvik::testing::ScratchDir dir;
    const std::string d = dir.path().string();
    const std::string stamp = "20261215_061500";
    struct Case {
        std::string typed;
        std::string expected;
    };
    // A typed path without an extension is judged by what is on disk: an existing folder gets a
    // stamped file name inside it, while any other name gets the extension. This folder has to
    // exist before the cases run.
    fs::create_directories(dir.path() / "existing");
    // A trailing slash means a folder even if none exists yet. A dot at the end counts as an
    // extension, so "name." stays, but a leading dot belongs to the name, so ".mp4" gains a second
    // one. Outer spaces and quotes are removed, and if nothing remains the result is empty.
    const Case cases[] = {
        {d + "/clips/", d + "/clips/highlights_" + stamp + ".mp4"},
        {d + "/existing", d + "/existing/highlights_" + stamp + ".mp4"},
        {d + "/new/best", d + "/new/best.mp4"},
        {d + "/best.mkv", d + "/best.mkv"},
        {"  \"" + d + "/q.mp4\"  ", d + "/q.mp4"},
        {d + "/name.", d + "/name."},
        {d + "/.mp4", d + "/.mp4.mp4"},
        {"  \"\"  ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_output_path(c.typed, ".mp4", stamp), c.expected) << c.typed;
    // Working out the path also creates the folder it lies in, so both folders exist although the
    // test made neither.
    EXPECT_TRUE(fs::is_directory(dir.path() / "clips"));
    EXPECT_TRUE(fs::is_directory(dir.path() / "new"));
    EXPECT_EQ(local_stamp().size(), 15u);
}

TEST(Assembly, unusable_speeds_are_named) {
    RenderParams p = brelvik::testing::default_render_params();
    Timeline tl = {seg(0, 5, SegmentClass::H), seg(5, 9, SegmentClass::M)};
    EXPECT_EQ(brelvik::testing::words(invalid_speed(tl, p)), "");
    p.speeds.speed_m = 0;
    EXPECT_EQ(brelvik::testing::words(invalid_speed(tl, p)),
              "Invalid speed factor in \"Speed M\": 0 (it must be a positive number)");
    // The speed is still 0, but a class that is cut is never played, so its speed is not looked
    // at. The lower-case spelling works for behaviours, unlike for audio modes.
    p.speeds.behavior_m = brelvik::scoring::behavior_of("cut");
    EXPECT_EQ(brelvik::testing::words(invalid_speed(tl, p)), "");
    // Every ordered comparison with NaN is false, so a check that merely asks whether the speed is
    // at or below 0 would let it through.
    p.speeds.speed_h = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(brelvik::testing::words(invalid_speed(tl, p)).find("\"Speed H\""), std::string::npos);
    // The setting is named as the window labels it, in the user's language.
    brelvik::i18n::set_lang("de");
    // The words are formed while German is set, and English is back before the comparison, so a
    // failure here leaves no other test in German.
    const std::string german = brelvik::testing::words(invalid_speed(tl, p));
    brelvik::i18n::set_lang("en");
    EXPECT_NE(german.find("„Tempo H“"), std::string::npos) << german;
    p.speeds.speed_h = -1;
    // Speech plays at 1x whatever the H speed says, so a timeline of speech alone accepts even -1.
    Timeline speech_only = {seg(0, 5, SegmentClass::H, true)};
    EXPECT_EQ(brelvik::testing::words(invalid_speed(speech_only, p)), "");
}

TEST(KeptTracks, every_track_follows_the_segment_and_only_the_first_meets_music) {
    WorkedExample ex;
    // The second track has a title and a language, the third neither, so the join further down can
    // show which of them end up as metadata.
    ex.f.kept_tracks = {{1, 2, "Game", ""}, {2, 1, "Mic", "eng"}, {3, 2, "", ""}};
    ex.f.uniform_audio = true;
    const std::vector<SegmentPlan> plans = ex.plans();
    const WorkedExample plain;
    const std::vector<SegmentPlan> before = plain.plans();
    for (size_t i = 0; i < plans.size(); ++i) {
        SCOPED_TRACE(i);
        // The main track's graph and the music cursor are as without kept tracks.
        EXPECT_EQ(plans[i].filter_graph.substr(0, before[i].filter_graph.size()),
                  before[i].filter_graph);
        EXPECT_EQ(plans[i].next_music_cursor, before[i].next_music_cursor);
    }
    // The speech segment (2) plays every track as it is; the low one with music (1) has the
    // music on the first track and the other two silent at the same speed.
    const std::string& speech = plans[1].filter_graph;
    // ffmpeg counts audio streams from zero, so the second track is read as 0:a:1 and leaves the
    // graph as [a2].
    EXPECT_NE(speech.find(";[0:a:1]atempo=1[a2];[0:a:2]atempo=1[a3]"), std::string::npos) << speech;
    const std::string& low = plans[0].filter_graph;
    EXPECT_NE(low.find("[1:a]"), std::string::npos) << low;
    // The extra tracks are silenced rather than left out, because every clip needs the same number
    // of streams to be joined. They keep the speed change so that their length matches the
    // picture.
    EXPECT_NE(low.find(";[0:a:1]" + atempo_chain(plans[0].factor) + ",volume=0[a2]"),
              std::string::npos)
        << low;
    const auto& a = plans[0].args;
    // A label made in the graph reaches the file through -map, so the last track's label must
    // appear right after one.
    const auto at = std::find(a.begin(), a.end(), "[a3]");
    ASSERT_NE(at, a.end());
    EXPECT_EQ(*(at - 1), "-map");
    // Only the first track is brought to the music's format.
    EXPECT_NE(std::find(a.begin(), a.end(), "-ac:a:0"), a.end());
    EXPECT_EQ(std::find(a.begin(), a.end(), "-ac"), a.end());

    // The join writes them all, each named as in the source.
    const auto join = join_command("/t/concat.txt", ex.p, "out.mp4", ex.f.kept_tracks);
    // The ten arguments before the output path. Empty titles and languages write nothing: the
    // first track has no language entry, and the third does not appear at all.
    const std::vector<std::string> tail(join.end() - 11, join.end() - 1);
    EXPECT_EQ(tail, (std::vector<std::string>{"-metadata:s:a:0", "title=Game", "-metadata:s:a:0",
                                              "handler_name=Game", "-metadata:s:a:1", "title=Mic",
                                              "-metadata:s:a:1", "handler_name=Mic",
                                              "-metadata:s:a:1", "language=eng"}));
    EXPECT_EQ(join.back(), "out.mp4");
    // Without -map ffmpeg keeps a single audio stream, so the join has to ask for all of them
    // right after its input.
    const auto input = std::find(join.begin(), join.end(), "/t/concat.txt");
    EXPECT_EQ(std::vector<std::string>(input + 1, input + 5),
              (std::vector<std::string>{"-map", "0:v", "-map", "0:a"}));
    // A single track leaves the join as it was.
    EXPECT_EQ(join_copy_command("/t/c.txt", ex.p, "o.mp4", {{1, 2, "Game", ""}}),
              join_copy_command("/t/c.txt", ex.p, "o.mp4"));
}

TEST(OneGraph, runs_hold_at_most_their_size_and_divide_the_input_at_segment_starts) {
    WorkedExample ex;
    ex.p.fast = true;
    ex.f.uniform_audio = true;
    ex.f.rate_num = 25;
    ex.f.rate_den = 1;
    ex.p.speeds.behavior_m = brelvik::scoring::behavior_of("Cut");  // segment 4 (M) is cut
    // All four kept segments fit into one run here, so it writes the final file directly.
    const std::vector<GraphRun> one = one_graph_runs(ex.timeline, ex.p, ex.f, "out.mp4");
    ASSERT_EQ(one.size(), 1u);
    const GraphRun& run = one[0];
    // The cut segment keeps its plan in the run, though it adds no output.
    EXPECT_EQ(run.plans.size(), 5u);
    // The input is read from the first kept segment to the end of the last, once.
    const std::vector<std::string> head(run.args.begin() + 8, run.args.begin() + 14);
    EXPECT_EQ(head,
              (std::vector<std::string>{"-ss", "0.000000", "-t", "60.440000", "-i", "in.mkv"}));
    EXPECT_NE(std::find(run.args.begin(), run.args.end(), run.graph_path), run.args.end());
    EXPECT_EQ(run.args.back(), "out.mp4");
    // The picture is put on its frame grid, padded once to the frames the parts cover and
    // divided at every segment's first frame; the cut one's span is thrown away. No part pads
    // its own picture (each padding holds a whole frame until the run ends).
    EXPECT_EQ(run.graph.rfind("[0:v]fps=25/1:start_time=0,trim=start_frame=0,setpts=PTS-STARTPTS,"
                              "tpad=stop_mode=clone:stop=-1,trim=end_frame=1510,"
                              "segment=frames=500|650|1400|1500[sv1][sv2][sv3][no_sv4][sv4];"
                              "[no_sv4]nullsink;",
                              0),
              0u)
        << run.graph.substr(0, 200);
    EXPECT_EQ(run.graph.find("tpad", run.graph.find("segment=")), std::string::npos);
    // The music stretches come from one split of the looped music, at the plan's cursors.
    EXPECT_NE(run.graph.find("[1:a]asetpts=N/SR/TB,asplit=2[mu1][mu2];"), std::string::npos);
    // Four parts are joined, not five: the cut segment has neither picture nor sound in the
    // output.
    EXPECT_NE(run.graph.find("concat=n=4:v=1:a=1[v][ac]"), std::string::npos);
    // 2 + 6 + 3 + 0.04 = 11.04 seconds, with nothing from the cut segment.
    double planned = 0.0;
    for (const SegmentPlan& plan : run.plans) planned += plan.clip_dur;
    EXPECT_NEAR(run.out_dur, planned, 1e-9);

    // Runs of two kept segments: two runs writing parts, the cut segment in the second.
    ex.p.one_graph_size = 2;
    const std::vector<GraphRun> parts = one_graph_runs(ex.timeline, ex.p, ex.f, "out.mp4");
    ASSERT_EQ(parts.size(), 2u);
    // first counts from zero and last is one past the end: the runs cover segments 1-2 and 3-5.
    // The second holds three plans because a cut segment does not count towards the size.
    EXPECT_EQ(parts[0].last, 2u);
    EXPECT_EQ(parts[1].first, 2u);
    EXPECT_EQ(parts[1].last, 5u);
    EXPECT_EQ(parts[0].args.back(), part_path(ex.f, 0));
    EXPECT_EQ(parts[1].args.back(), part_path(ex.f, 1));
    // Parts carry uncompressed sound, which brings no encoder padding to the places where they
    // meet.
    EXPECT_NE(std::find(parts[0].args.begin(), parts[0].args.end(), "pcm_s16le"),
              parts[0].args.end());
    EXPECT_NEAR(parts[0].out_dur + parts[1].out_dur, planned, 1e-9);

    // Everything cut: nothing to run.
    ex.p.speeds.behavior_l = brelvik::scoring::behavior_of("Cut");
    // M is still set to be cut from the start of the test, so with L cut as well nothing in this
    // timeline remains.
    const Timeline mids = {seg(0, 4, SegmentClass::M), seg(4, 9, SegmentClass::L)};
    EXPECT_TRUE(one_graph_runs(mids, ex.p, ex.f, "out.mp4").empty());
}

TEST(Engine, fast_mode_runs_once_only_on_a_known_frame_rate_and_says_when_it_cannot) {
    struct Case {
        bool fast, one_graph, copy;
        long long rate_num;
        Engine engine;
        bool copies, rate_unknown;
    };
    // Outside fast mode a missing frame rate is not reported, since clips do not depend on it. In
    // fast mode a rate of 0 falls back to joined clips and says so. Copying is taken up with the
    // single graph alone, even where the setting asks for it.
    const Case cases[] = {
        {false, true, true, 25, Engine::Clips, false, false},
        {false, true, true, 0, Engine::Clips, false, false},
        {true, false, true, 25, Engine::ClipsJoinedByCopy, false, false},
        {true, true, true, 0, Engine::ClipsJoinedByCopy, false, true},
        {true, true, true, 30000, Engine::OneGraph, true, false},
        {true, true, false, 30000, Engine::OneGraph, false, false},
    };
    for (const Case& c : cases) {
        RenderParams p;
        p.fast = c.fast;
        p.one_graph = c.one_graph;
        p.copy = c.copy;
        BuildFacts f;
        f.rate_num = c.rate_num;
        // Gives 30000/1001 and 25/1 as known rates, and 0/0 where the rate is not known.
        f.rate_den = c.rate_num == 30000 ? 1001 : c.rate_num > 0 ? 1 : 0;
        const EngineChoice chosen = choose_engine(p, f);
        const std::string name = std::to_string(c.fast) + std::to_string(c.one_graph) +
                                 std::to_string(c.copy) + " " + std::to_string(c.rate_num);
        EXPECT_EQ(chosen.engine, c.engine) << name;
        EXPECT_EQ(chosen.copy, c.copies) << name;
        EXPECT_EQ(chosen.rate_unknown, c.rate_unknown) << name;
    }
}

TEST(OneGraph, progress_lines) {
    // out_time_us counts microseconds, so 12345678 is 12.345678 seconds. Any other line, or a time
    // of N/A, gives a negative number, which cannot be mistaken for the start at 0.
    EXPECT_DOUBLE_EQ(progress_seconds("out_time_us=12345678"), 12.345678);
    EXPECT_LT(progress_seconds("out_time_us=N/A"), 0.0);
    EXPECT_LT(progress_seconds("out_time_ms=12345678"), 0.0);
    EXPECT_LT(progress_seconds("frame=12"), 0.0);
}
