/*
 * Tests the parsers that turn a media tool's output, raw sound bytes and log lines, into series of
 * loudness, motion and scene scores, and the normaliser that evens out the level of a sound. Input
 * is made by hand or from fixed seeds, so the expected values are known exactly or come from a
 * second run of the same code. A recurring check feeds the same data whole and in pieces and
 * expects the same result, because a pipe may cut it anywhere, even inside a sample or a line end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "analysis/stream_parsers.h"
#include "analysis/voice.h"

using namespace brelvik;
using namespace brelvik::analysis;

namespace {

// Packs samples as signed 16-bit PCM, low byte first: 1000 (0x03E8) becomes E8 03, and -32768
// becomes 00 80. Values must fit 16 bits.
std::string pcm(const std::vector<int>& samples) {
    std::string b;
    for (int v : samples) {
        // Going unsigned before the shift keeps the sign bit from spreading into the high byte.
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
        b += static_cast<char>(u & 0xFF);
        b += static_cast<char>(u >> 8);
    }
    return b;
}

// Feeds the bytes in chunks of random size (1 to 97 bytes), as a pipe may deliver them.
template <typename Sink>
void feed_in_chunks(const std::string& bytes, unsigned seed, Sink&& sink) {
    // The seed makes a failing run repeatable. Odd lengths split a 16-bit sample between two
    // calls, so the sink has to keep the spare byte.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<size_t> len(1, 97);
    for (size_t pos = 0; pos < bytes.size();) {
        const size_t n = std::min(len(rng), bytes.size() - pos);
        sink(std::string_view(bytes).substr(pos, n));
        pos += n;
    }
}

}  // namespace

TEST(PcmBlockReducer, block_counts_and_times) {
    struct Case {
        size_t samples;
        double step;
        size_t blocks;
        long long per_block;
    };
    // Samples per block are 8000 times the step, cut down to a whole number: 0.1234 gives 987.2,
    // so 987, and 8000 samples fill 8 blocks. An unfinished block is dropped: 80800 samples give
    // 40 blocks, not 40.4. A step that is zero, negative or shorter than one sample (0.0001 gives
    // 0.8) yields no blocks at all.
    const Case cases[] = {
        {80800, 0.25, 40, 2000}, {80000, 0.25, 40, 2000}, {1999, 0.25, 0, 2000},
        {4800, 0.3, 2, 2400},    {8000, 0.1234, 8, 987},  {100, 0.0, 0, 0},
        {100, -1.0, 0, 0},       {100, 0.0001, 0, 0},
    };
    for (const auto& c : cases) {
        PcmBlockReducer r(8000, c.step);
        EXPECT_EQ(r.samples_per_block(), c.per_block) << c.step;
        r.feed(pcm(std::vector<int>(c.samples, 100)));
        const auto s = r.take();
        // Fatal, because the loop below indexes the times up to this count.
        ASSERT_EQ(s.times.size(), c.blocks) << c.samples << " @ " << c.step;
        EXPECT_EQ(s.rms.size(), c.blocks);
        EXPECT_EQ(s.peak.size(), c.blocks);
        // Times follow the step asked for, not the rounded block: at 0.1234 block 1 starts at
        // 0.1234, although 987 samples last 0.123375 s.
        for (size_t i = 0; i < c.blocks; ++i)
            EXPECT_EQ(s.times[i], static_cast<double>(i) * c.step);
    }
}

TEST(PcmBlockReducer, times_are_products_of_index_and_step) {
    PcmBlockReducer r(8000, 0.1);
    r.feed(pcm(std::vector<int>(8000, 0)));
    const auto s = r.take();
    ASSERT_EQ(s.times.size(), 10u);
    // 6 * 0.1 in doubles is 0.6000000000000001, while adding 0.1 six times gives 0.6, so a running
    // sum would fail here.
    EXPECT_EQ(s.times[6], 0.6000000000000001);
    // 39 % 10 is 9, the last of the ten blocks.
    EXPECT_EQ(s.times[39 % 10], 9 * 0.1);
}

TEST(PcmBlockReducer, rms_and_peak_values) {
    PcmBlockReducer r(8000, 0.25);
    std::vector<int> samples(2000, 1000);
    std::vector<int> loud(2000, 0);
    // The lowest 16-bit value has no positive counterpart in 16 bits, so its magnitude must be
    // taken in a wider type to give a peak of 1.0.
    loud[1234] = -32768;
    samples.insert(samples.end(), loud.begin(), loud.end());
    samples.insert(samples.end(), 2000, 0);
    r.feed(pcm(samples));
    const auto s = r.take();
    ASSERT_EQ(s.times.size(), 3u);
    // 1000 / 32768 is exact in binary; in a block of equal samples the RMS equals the peak.
    EXPECT_EQ(s.rms[0], 0.030517578125);
    EXPECT_EQ(s.peak[0], 0.030517578125);
    EXPECT_EQ(s.peak[1], 1.0);
    // One full-scale sample among 2000 gives about 0.0224. The comparison is exact, so the order
    // of operations matters: root of the mean first, then the division by 32768.
    EXPECT_EQ(s.rms[1], std::sqrt(32768.0 * 32768.0 / 2000.0) / 32768.0);
    EXPECT_EQ(s.rms[2], 0.0);
    EXPECT_EQ(s.peak[2], 0.0);
}

TEST(PcmBlockReducer, chunking_does_not_change_the_result) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> v(-32768, 32767);
    // Ten full blocks of 2000 and 500 samples over, so the unfinished tail is covered too.
    std::vector<int> samples(20500);
    for (int& s : samples) s = v(rng);
    const std::string bytes = pcm(samples);
    PcmBlockReducer whole(8000, 0.25);
    whole.feed(bytes);
    for (unsigned seed : {1u, 2u, 3u}) {
        PcmBlockReducer pieces(8000, 0.25);
        feed_in_chunks(bytes, seed, [&](std::string_view c) { pieces.feed(c); });
        EXPECT_EQ(pieces.series().rms, whole.series().rms);
        EXPECT_EQ(pieces.series().peak, whole.series().peak);
        EXPECT_EQ(pieces.series().times, whole.series().times);
    }
    PcmBlockReducer bytewise(8000, 0.25);
    // The hardest cut: every sample arrives as two separate calls.
    for (char c : bytes) bytewise.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.series().rms, whole.series().rms);
}

TEST(LineSplitter, breaks_at_lf_cr_and_crlf_across_chunks) {
    // CR LF is one break, but CR CR and LF after CR LF leave an empty line between them, hence the
    // two empty entries expected. The final "last" has no line end and comes out only through
    // finish().
    const std::string text = "a\r\nb\rc\nd\r\re\r\n\nlast";
    const std::vector<std::string> expected = {"a", "b", "c", "d", "", "e", "", "last"};
    for (unsigned seed : {1u, 5u, 9u}) {
        std::vector<std::string> lines;
        LineSplitter split([&](std::string_view l) { lines.emplace_back(l); });
        feed_in_chunks(text, seed, [&](std::string_view c) { split.feed(c); });
        split.finish();
        EXPECT_EQ(lines, expected);
    }
    std::vector<std::string> lines;
    LineSplitter split([&](std::string_view l) { lines.emplace_back(l); });
    // Here CR and LF always arrive in separate calls, so the splitter must remember the CR to
    // avoid an extra empty line.
    for (char c : text) split.feed(std::string_view(&c, 1));
    split.finish();
    EXPECT_EQ(lines, expected);
}

// The number must follow the pattern directly, without sign or space. One with a second point is
// refused whole, while "1e5" is read up to the "e" as 1. When an occurrence has no number after
// it, the search goes on to the next.
TEST(NumberAfter, pattern_rules) {
    EXPECT_EQ(find_number_after("frame:3 pts:6 pts_time:1.5", "pts_time:"), 1.5);
    EXPECT_EQ(find_number_after("x pts_time:12.345 y", "pts_time:"), 12.345);
    EXPECT_EQ(find_number_after("pts_time:-0.04", "pts_time:"), std::nullopt);
    EXPECT_EQ(find_number_after("pts_time:1.2.3", "pts_time:"), std::nullopt);
    EXPECT_EQ(find_number_after("pts_time:1e5", "pts_time:"), 1.0);
    EXPECT_EQ(find_number_after("pts_time: 3", "pts_time:"), std::nullopt);
    EXPECT_EQ(find_number_after("pts_time:x pts_time:4", "pts_time:"), 4.0);
    EXPECT_EQ(find_number_after("lavfi.signalstats.YAVG=3.25", "lavfi.signalstats.YAVG="), 3.25);
}

TEST(MotionPairer, pairs_times_and_values_in_any_order) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        MotionSeries expected;
    };
    // A pair needs one time and one value, in either order. A newer time replaces one still
    // waiting, so 1 then 1.5 then the value 7 gives (1.5, 7). A time left waiting at the end gives
    // nothing.
    const Case cases[] = {
        {"time, other, value",
         {"frame:1    pts:1       pts_time:0.5", "lavfi.signalstats.YMIN=0",
          "lavfi.signalstats.YAVG=3.25"},
         {{0.5, 3.25}}},
        {"value before time", {"lavfi.signalstats.YAVG=2", "pts_time:1"}, {{1.0, 2.0}}},
        {"later time wins",
         {"pts_time:1", "pts_time:1.5", "lavfi.signalstats.YAVG=7"},
         {{1.5, 7.0}}},
        {"unreadable number ignored", {"pts_time:1.2.3", "lavfi.signalstats.YAVG=1"}, {}},
        {"leftover dropped",
         {"pts_time:1", "lavfi.signalstats.YAVG=1", "pts_time:2"},
         {{1.0, 1.0}}},
        {"nothing matches", {"frame=  10 fps=0.0 q=-0.0 size=N/A time=00:00:01.00"}, {}},
    };
    for (const auto& c : cases) {
        MotionPairer p;
        for (const char* l : c.lines) p.feed_line(l);
        EXPECT_EQ(p.samples(), c.expected) << c.name;
    }
}

TEST(SceneScores, each_frame_time_paired_with_its_score) {
    // Only the first frame gives a pair, 4 with 0.739855. The expected list holds neither the
    // score 0.2 that follows the time -0.04 nor the time 4.8, which is followed by a YAVG line and
    // no score.
    ScenePairer p;
    for (const char* l : {"frame:0    pts:51200   pts_time:4", "lavfi.scene_score=0.739855",
                          "frame:1    pts:0       pts_time:-0.04", "lavfi.scene_score=0.2",
                          "frame:2    pts:61440   pts_time:4.8", "lavfi.signalstats.YAVG=3"})
        p.feed_line(l);
    // A negative time is no time: its score pairs with the next one's.
    EXPECT_EQ(p.take_scores(), (SceneScores{{4.0, 0.739855}}));
}

TEST(MetadataLog, the_motion_and_scene_branches_never_mix) {
    // Two filter instances print into one log, their lines interleaved as the tool's threads
    // write them: a scene frame's time between a motion frame's time and its value.
    MetadataLog log;
    // The bracketed tag tells the branches apart. With one shared pairer the scene time 1.2 would
    // replace the waiting 0.5, and the motion sample would become (1.2, 3.25).
    for (const char* l : {
             "[Parsed_metadata_5 @ 0x5a1] frame:0    pts:0       pts_time:0.5",
             "[Parsed_metadata_9 @ 0x5b2] frame:0    pts:4096    pts_time:1.2",
             "[Parsed_metadata_5 @ 0x5a1] lavfi.signalstats.YMIN=0",
             "[Parsed_metadata_5 @ 0x5a1] lavfi.signalstats.YAVG=3.25",
             "[Parsed_metadata_9 @ 0x5b2] lavfi.scene_score=0.412",
         }) {
        // True means the line was taken as filter output, even when it holds no wanted value, as
        // with YMIN; the progress line below gets false.
        EXPECT_TRUE(log.feed_line(l)) << l;
    }
    EXPECT_FALSE(log.feed_line("frame=  10 fps=0.0 q=-0.0 size=N/A time=00:00:01.00"));
    EXPECT_EQ(log.take_motion(), (MotionSeries{{0.5, 3.25}}));
    EXPECT_EQ(log.take_scenes(), (SceneScores{{1.2, 0.412}}));
}

TEST(SceneScores, a_threshold_keeps_the_frames_scored_above_it) {
    const SceneScores scores = {{1.0, 0.12}, {2.0, 0.35}, {3.0, 0.351}, {4.0, 0.8}};
    // The comparison is strict: 0.35 is dropped at a threshold of 0.35 and 0.351 is kept.
    // SCENE_FLOOR has to lie below 0.12 for the next check to hold.
    EXPECT_EQ(cuts_above(scores, 0.35), (SceneCutList{3.0, 4.0}));
    EXPECT_EQ(cuts_above(scores, SCENE_FLOOR), (SceneCutList{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(cuts_above(scores, 0.8), SceneCutList{});
}

namespace {

// Twelve seconds of a tone that swells and fades over a quiet hiss, at `scale`, fed to a
// normaliser in pieces of `piece` samples.
std::vector<float> normalised(float scale, size_t piece) {
    std::vector<float> sound;
    // The swell runs between 0 and 0.3, nearly twice in twelve seconds. The hiss is computed from
    // the sample index, so each call makes the same sound, and the scale covers tone and hiss
    // alike.
    for (int i = 0; i < 12 * brelvik::analysis::VOICE_RATE; ++i) {
        const double t = i / static_cast<double>(brelvik::analysis::VOICE_RATE);
        const double swell = 0.3 * (0.5 + 0.5 * std::sin(t));
        sound.push_back(scale * static_cast<float>(swell * std::sin(2 * M_PI * 440.0 * t) +
                                                   0.002 * std::sin(i * 12.9898)));
    }
    brelvik::analysis::LevelNormaliser level;
    std::vector<float> out;
    for (size_t at = 0; at < sound.size(); at += piece)
        level.feed(sound.data() + at, std::min(piece, sound.size() - at), out);
    // Must follow the last piece: the test expects as many samples out as went in.
    level.finish(out);
    return out;
}

}  // namespace

TEST(LevelNormaliser, the_model_hears_the_same_whatever_the_level_and_the_pieces) {
    const std::vector<float> plain = normalised(1.0f, 4096);
    ASSERT_EQ(plain.size(), 12u * brelvik::analysis::VOICE_RATE);
    // The first two pairs change only the piece size, the last two the level as well. 0.1 is -20
    // dB, exactly 40 half-decibel steps; 0.25 is about -12.04 dB, or 24.08 steps, which is why the
    // check allows a small difference.
    for (const auto& [scale, piece] :
         {std::pair{1.0f, size_t{1}}, std::pair{1.0f, size_t{333}}, std::pair{0.1f, size_t{4096}},
          std::pair{0.25f, size_t{1000}}}) {
        const std::vector<float> other = normalised(scale, piece);
        ASSERT_EQ(other.size(), plain.size());
        float apart = 0.0f;
        for (size_t i = 0; i < plain.size(); ++i)
            apart = std::max(apart, std::fabs(other[i] - plain[i]));
        // A scale that is not a whole number of half-decibel steps moves the level by less than
        // one.
        EXPECT_LT(apart, 0.02f) << scale << " in pieces of " << piece;
    }
}
