/*
 * Checks how loudness, motion samples, scene cuts and speech data turn into scored windows, using
 * inputs small enough to work out by hand. The early tests go through a local helper that packs
 * positional arguments into a WindowScoringInput and calls the library, then compare window
 * bounds, score and speech flag with numbers derived on paper. The last two tests fill that struct
 * themselves, because the helper takes no voice probability series, and check which windows count
 * as speech and which part of a window the speech covers. Tests share builders but no mutable
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "scoring/window_scoring.h"

using namespace brelvik;
using namespace brelvik::scoring;

namespace {

// The scoring input in the argument order of the analysis job.
std::vector<ScoreWindow> build_windows(double duration, double window_sec,
                                       const LoudnessSeries& audio,
                                       const MotionSeries& motion_samples,
                                       const SceneCutList& scene_cuts, double w_voice,
                                       double w_motion, double w_scene, double voice_excite = 0.18,
                                       const LoudnessSeries* speech = nullptr,
                                       double speech_sens = 0.5) {
    // The input holds plain pointers to the caller's series. A `{}` passed by a test becomes a
    // temporary that lives until the end of the calling expression, which is long enough because
    // the windows come back by value.
    WindowScoringInput in;
    in.duration = duration;
    in.window_sec = window_sec;
    in.audio = &audio;
    in.motion_samples = &motion_samples;
    in.scene_cuts = &scene_cuts;
    in.w_voice = w_voice;
    in.w_motion = w_motion;
    in.w_scene = w_scene;
    in.voice_excite = voice_excite;
    in.speech = speech;
    in.speech_sens = speech_sens;
    // The qualified name picks the library function that takes the struct, not this helper of the
    // same name.
    return scoring::build_windows(in);
}

// A loudness series with `n` blocks of `step`, all silent except blocks [from, to).
LoudnessSeries series(size_t n, double step, size_t from, size_t to, double rms, double peak) {
    LoudnessSeries s;
    for (size_t i = 0; i < n; ++i) {
        s.times.push_back(static_cast<double>(i) * step);
        // The range is half-open, so blocks 20 to 30 at a step of 0.25 are loud from 5.0 up to
        // 7.5, exactly one 2.5 s window. With `from` equal to `to` the whole series is silent.
        const bool in = i >= from && i < to;
        s.rms.push_back(in ? rms : 0.0);
        s.peak.push_back(in ? peak : 0.0);
    }
    return s;
}

// An 11 s input (44 blocks of 0.25 s) whose sound, motion and cuts all fall in the window 5.0-7.5,
// so its score can be traced by hand. The speech series uses the same block grid as the audio, a
// little quieter. Several tests reuse these numbers, so a change here moves their expected values
// too.
struct WorkedExample {
    LoudnessSeries audio = series(44, 0.25, 20, 30, 0.1, 0.3);
    LoudnessSeries speech = series(44, 0.25, 20, 30, 0.08, 0.25);
    // The five samples average 10, which on the scale where 25 is full motion gives 0.4.
    MotionSeries motion = {{5.0, 10}, {5.5, 12}, {6.0, 14}, {6.5, 8}, {7.0, 6}};
    SceneCutList cuts = {5.2, 7.4};

    std::vector<ScoreWindow> run(double voice_excite) const {
        return build_windows(11.0, 2.5, audio, motion, cuts, 35, 45, 20, voice_excite, &speech,
                             0.5);
    }
};

}  // namespace

TEST(BuildWindows, worked_example_window_five_to_seven_and_a_half) {
    struct Case {
        double voice_excite;
        double score;
        bool speech;
    };
    // Voice is 0.7 * 0.1 + 0.3 * 0.3 = 0.16. With voice_excite 0.35 the peak 0.3 stays below it,
    // so the parts are 35 * 0.16 / 0.35 = 16, motion 45 * 0.4 = 18 and scenes 20 * 0.8 = 16, in
    // total 50 of 100. With 0.18 the peak passes the limit, voice grows by 1.35 to 21.6 and the
    // score to 0.556; that window is then not labelled speech.
    const Case cases[] = {{0.18, 0.556, false}, {0.35, 0.5, true}};
    WorkedExample ex;
    for (const auto& c : cases) {
        const auto windows = ex.run(c.voice_excite);
        // An assert, not an expect, because windows[2] below would read out of range if fewer came
        // back.
        ASSERT_EQ(windows.size(), 5u);
        const ScoreWindow& w = windows[2];
        EXPECT_EQ(w.start, 5.0);
        EXPECT_EQ(w.end, 7.5);
        EXPECT_NEAR(w.score, c.score, 1e-12) << "voice_excite " << c.voice_excite;
        EXPECT_EQ(w.speech, c.speech) << "voice_excite " << c.voice_excite;
    }
}

TEST(BuildWindows, windows_tile_the_duration_with_a_short_last_one) {
    // Multiples of 2.5 are exact in binary, so the bounds can be compared with plain equality. 10
    // s divides evenly and must not leave an empty fifth window; 11 s leaves a last window of 1 s.
    auto w10 = build_windows(10.0, 2.5, {}, {}, {}, 35, 45, 20);
    ASSERT_EQ(w10.size(), 4u);
    EXPECT_EQ(w10.back().start, 7.5);
    EXPECT_EQ(w10.back().end, 10.0);
    auto w11 = build_windows(11.0, 2.5, {}, {}, {}, 35, 45, 20);
    ASSERT_EQ(w11.size(), 5u);
    EXPECT_EQ(w11.back().start, 10.0);
    EXPECT_EQ(w11.back().end, 11.0);
    // Starts are products, not running sums: 0.1 * 3 is not 0.1 + 0.1 + 0.1.
    auto tiny = build_windows(1.0, 0.1, {}, {}, {}, 1, 1, 1);
    EXPECT_EQ(tiny[3].start, 3 * 0.1);
    // Adding 0.1 six times ends at 0.6, while 6 * 0.1 is 0.6000000000000001, so this index tells a
    // product from a running sum.
    EXPECT_EQ(tiny[6].start, 6 * 0.1);
}

TEST(BuildWindows, samples_and_cuts_on_a_boundary_belong_to_the_window_that_starts_there) {
    // Voice has weight 0 here, so only the sample and the cut at 2.5 can score. If either were
    // counted in the window that ends there, w[0] would not be zero.
    MotionSeries motion = {{2.5, 25.0}};
    SceneCutList cuts = {2.5};
    auto w = build_windows(5.0, 2.5, {}, motion, cuts, 0, 50, 50);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].score, 0.0);
    // motion 25 -> 1.0; one cut in 2.5 s -> 0.4
    EXPECT_DOUBLE_EQ(w[1].score, (50 * 1.0 + 50 * 0.4) / 100);
}

TEST(BuildWindows, scene_rate_counts_unsorted_cuts_and_normalises) {
    // Three cuts in a 2.5 s window give 1.2 cuts/s -> 1.0; one cut in the 1.0 s last window -> 1.0.
    SceneCutList cuts = {10.5, 1.0, 0.2, 2.0};
    auto w = build_windows(11.0, 2.5, {}, {}, cuts, 0, 0, 100);
    ASSERT_EQ(w.size(), 5u);
    EXPECT_EQ(w[0].score, 1.0);
    EXPECT_EQ(w[1].score, 0.0);
    // The rate uses the window's real length: one cut over 1.0 s reaches the cap, where dividing
    // by the nominal 2.5 s would give only 0.4.
    EXPECT_EQ(w[4].score, 1.0);
}

TEST(BuildWindows, a_window_without_motion_samples_scores_zero_motion) {
    MotionSeries motion = {{0.5, 25.0}, {1.0, 25.0}};
    auto w = build_windows(5.0, 2.5, {}, motion, {}, 0, 100, 0);
    EXPECT_EQ(w[0].score, 1.0);
    // With nothing to average, the window gets zero; the motion of the window before it is not
    // carried over.
    EXPECT_EQ(w[1].score, 0.0);
}

TEST(BuildWindows, motion_samples_in_any_order_give_the_same_windows) {
    // Every window has at least one sample, and two samples share the time 3.0 with different
    // values, so a tie must not lose or replace one of them. The 8.5 sample moved to the front
    // would cost the last window its motion if the scan only ever moved forward through the list.
    const MotionSeries sorted = {{0.5, 10.0}, {1.0, 40.0}, {3.0, 5.0},
                                 {3.0, 30.0}, {6.0, 20.0}, {8.5, 50.0}};
    const auto expected = build_windows(10.0, 2.5, {}, sorted, {}, 0, 100, 0);
    const std::vector<MotionSeries> orders = {
        {{8.5, 50.0}, {0.5, 10.0}, {1.0, 40.0}, {3.0, 5.0}, {3.0, 30.0}, {6.0, 20.0}},  // a late
                                                                                        // one first
        {{8.5, 50.0}, {6.0, 20.0}, {3.0, 30.0}, {3.0, 5.0}, {1.0, 40.0}, {0.5, 10.0}},  // reversed
    };
    for (const auto& motion : orders) {
        const auto w = build_windows(10.0, 2.5, {}, motion, {}, 0, 100, 0);
        ASSERT_EQ(w.size(), expected.size());
        for (size_t i = 0; i < w.size(); ++i) EXPECT_EQ(w[i].score, expected[i].score) << i;
    }
    EXPECT_GT(expected[3].score, 0.0);  // the last window has motion to lose
}

TEST(BuildWindows, excitement_factor_applies_at_equal_peak) {
    // Mean RMS 0.5 and peak 1.0: voice (0.35 + 0.3) * 1.35 = 0.8775, normalised to 1.
    auto audio = series(10, 0.25, 0, 10, 0.5, 1.0);
    auto w = build_windows(2.5, 2.5, audio, {}, {}, 100, 0, 0, 1.0);
    EXPECT_EQ(w[0].score, 1.0);
    // Peak 0.18 exactly at voice_excite: 0.7*0.1 + 0.3*0.18 = 0.124, times 1.35.
    auto quiet = series(10, 0.25, 0, 10, 0.1, 0.18);
    // This level stays under the cap of 1, so the factor shows in the result: 0.1674 / 0.35 is
    // about 0.478, against 0.354 without it.
    auto q = build_windows(2.5, 2.5, quiet, {}, {}, 100, 0, 0, 0.18);
    EXPECT_NEAR(q[0].score, (0.7 * 0.1 + 0.3 * 0.18) * 1.35 / 0.35, 1e-15);
}

TEST(BuildWindows, one_entry_audio_series_uses_the_fallback_step) {
    // A single time stamp leaves no difference to take a block step from. The mean runs over the
    // one block present, not over the ten that would fill the window, and voice_excite 0.5 keeps
    // the factor out of it.
    LoudnessSeries one;
    one.times = {0.0};
    one.rms = {0.35};
    one.peak = {0.0};
    // With step 0.25 the window [0, 2.5) covers block 0: voice 0.7 * 0.35 / 0.35 = 0.7.
    auto w = build_windows(5.0, 2.5, one, {}, {}, 100, 0, 0, 0.5);
    EXPECT_NEAR(w[0].score, 0.7, 1e-15);
    EXPECT_EQ(w[1].score, 0.0);
}

TEST(BuildWindows, no_speech_without_a_usable_speech_series) {
    WorkedExample ex;
    // One entry gives no step, just as for the audio above, but a speech series then counts as
    // absent instead of getting a fallback.
    LoudnessSeries single;
    single.times = {0.0};
    single.rms = {0.5};
    single.peak = {0.5};
    LoudnessSeries zero_step = ex.speech;
    // All times equal make the step zero, which cannot place blocks in windows.
    for (double& t : zero_step.times) t = 0.0;
    for (const LoudnessSeries* sp :
         std::vector<const LoudnessSeries*>{nullptr, &single, &zero_step}) {
        auto w = build_windows(11.0, 2.5, ex.audio, ex.motion, ex.cuts, 35, 45, 20, 0.35, sp, 0.5);
        ASSERT_EQ(w.size(), 5u);
        for (const auto& win : w) EXPECT_FALSE(win.speech);
        // The speech series decides only the flag: the score is the 0.5 of the worked example,
        // where the same voice_excite with a usable series does give speech.
        EXPECT_NEAR(w[2].score, 0.5, 1e-12);
    }
}

TEST(BuildWindows, sensitivity_moves_the_speech_thresholds) {
    // The ratio compares the two series by the same blend of RMS and peak: speech 0.7 * 0.08 + 0.3
    // * 0.25 = 0.131 over audio 0.16 is 0.81875.
    WorkedExample ex;
    // At sensitivity 0 the ratio must reach 0.82; 0.8187 does not.
    auto strict =
        build_windows(11.0, 2.5, ex.audio, ex.motion, ex.cuts, 35, 45, 20, 0.35, &ex.speech, 0.0);
    EXPECT_FALSE(strict[2].speech);
    auto lenient = build_windows(11.0, 2.5, ex.audio, ex.motion, ex.cuts, 35, 45, 20, 0.35,
                                 &ex.speech, 7.0);  // clamped to 1
    EXPECT_TRUE(lenient[2].speech);
}

TEST(BuildWindows, all_zero_weights_score_zero_and_bad_lengths_give_no_windows) {
    WorkedExample ex;
    auto w = build_windows(11.0, 2.5, ex.audio, ex.motion, ex.cuts, 0, 0, 0);
    // A NaN from a division by zero would fail here too, since it equals nothing.
    for (const auto& win : w) EXPECT_EQ(win.score, 0.0);
    EXPECT_TRUE(build_windows(0.0, 2.5, {}, {}, {}, 1, 1, 1).empty());
    EXPECT_TRUE(build_windows(10.0, 0.0, {}, {}, {}, 1, 1, 1).empty());
    EXPECT_TRUE(build_windows(-3.0, 2.5, {}, {}, {}, 1, 1, 1).empty());
}

namespace {

// A voice series of 10 s in 32 ms steps: probability `p` inside [from, to), 0.05 elsewhere.
VoiceSeries voice_between(std::vector<std::tuple<double, double, float>> spans) {
    // 313 steps of 0.032 s reach 10.016 s, just past the 10 s the tests score. The background of
    // 0.05 stands for no voice.
    VoiceSeries v;
    v.step = 0.032;
    v.probability.assign(313, 0.05f);
    for (const auto& [from, to, p] : spans) {
        for (size_t k = 0; k < v.probability.size(); ++k) {
            // A step belongs to a span when its midpoint does, so edges land on the step grid:
            // 3.0-3.4 fills the steps from 3.008 to 3.392. Where spans overlap, the later one in
            // the list wins.
            const double mid = (static_cast<double>(k) + 0.5) * v.step;
            if (mid >= from && mid < to) v.probability[k] = p;
        }
    }
    return v;
}

}  // namespace

TEST(BuildWindows, the_voice_series_decides_speech_with_padding_clicks_dropped_and_the_level) {
    struct Case {
        const char* name;
        std::vector<std::tuple<double, double, float>> spans;
        double sensitivity;
        std::vector<bool> speech;  // windows 0-2.5, 2.5-5, 5-7.5, 7.5-10
    };
    // The call at 4.85-5.2 has its bare middle at 5.025, but speech is padded more before than
    // after. Padded to about 4.658-5.264 its middle is 4.961, so the window that ends at 5.0 gets
    // it. The click fills at most two steps and is dropped for its length, however high its
    // probability.
    const Case cases[] = {
        {"a word inside one window", {{3.0, 3.4, 0.9f}}, 0.0, {false, true, false, false}},
        {"a word at the very end of a window counts for that window",
         {{4.8, 4.99, 0.9f}},
         1.0,
         {false, true, false, false}},
        {"a short call across a window's edge counts in the window that holds its middle",
         {{4.85, 5.2, 0.9f}},
         0.0,
         {false, true, false, false}},
        {"a click is no speech at any level",
         {{6.0, 6.04, 0.99f}},
         1.0,
         {false, false, false, false}},
        {"a doubtful word: lenient takes it, strict does not",
         {{8.0, 8.3, 0.47f}},
         1.0,
         {false, false, false, true}},
        {"a doubtful word: lenient takes it, strict does not",
         {{8.0, 8.3, 0.47f}},
         0.0,
         {false, false, false, false}},
        {"the band series is not asked when a voice series is given",
         {},
         1.0,
         {false, false, false, false}},
    };
    for (const Case& c : cases) {
        const VoiceSeries voice = voice_between(c.spans);
        LoudnessSeries loud;  // a speech band that alone would call every window speech
        for (int i = 0; i < 40; ++i) {
            loud.times.push_back(i * 0.25);
            loud.rms.push_back(0.5);
            loud.peak.push_back(0.9);
        }
        WindowScoringInput in;
        in.duration = 10.0;
        in.window_sec = 2.5;
        // The same series serves as audio and as speech band, so their ratio is 1 in every window,
        // and voice_excite 1.0 lies above its peak of 0.9.
        in.audio = &loud;
        in.speech = &loud;
        in.voice = &voice;
        in.speech_sens = c.sensitivity;
        in.voice_excite = 1.0;
        std::vector<bool> speech;
        for (const ScoreWindow& w : build_windows(in)) speech.push_back(w.speech);
        EXPECT_EQ(speech, c.speech) << c.name;
        // The same input without the voice series falls back to the band test and finds speech,
        // which shows that the false flags above come from the voice series overruling it.
        in.voice = nullptr;
        EXPECT_TRUE(build_windows(in).front().speech) << "the band test itself, " << c.name;
    }
}

TEST(BuildWindows, the_voice_model_trims_speech_to_the_voiced_time_with_its_padding) {
    struct Case {
        const char* name;
        std::vector<std::tuple<double, double, float>> spans;
        std::vector<std::pair<double, double>> parts;  // windows 0-2.5, 2.5-5, 5-7.5, 7.5-10
    };
    const std::pair<double, double> none{0.0, 0.0};
    // Speech is padded by 0.2 s before and 0.064 s after: 3.0-3.4 becomes 2.8-3.464. A pause of
    // 0.5 s is bridged, one of 1.4 s is not. A short rest at a window's edge is taken in: 2.75 -
    // 0.2 = 2.55 moves to 2.5, and 7.28 + 0.064 = 7.344 moves to 7.5. A stretch that crosses an
    // edge is split there, so its two parts meet at 5.0.
    const Case cases[] = {
        {"a word inside one window", {{3.0, 3.4, 0.9f}}, {none, {2.8, 3.464}, none, none}},
        {"the talk goes on a little into the next window",
         {{4.0, 5.05, 0.9f}},
         {none, {3.8, 5.0}, {5.0, 5.114}, none}},
        {"a short call across a window's edge plays whole",
         {{4.85, 5.2, 0.9f}},
         {none, {4.658, 5.0}, {5.0, 5.264}, none}},
        {"a pause for breath plays as spoken",
         {{3.0, 3.3, 0.9f}, {3.8, 4.1, 0.9f}},
         {none, {2.8, 4.164}, none, none}},
        {"a longer pause between sentences is not speech",
         {{3.6, 3.9, 0.9f}, {5.3, 5.6, 0.9f}},
         {none, {3.4, 3.964}, {5.0, 5.664}, none}},
        {"no sliver of a window is left beside the talk",
         {{2.75, 3.3, 0.9f}, {6.6, 7.28, 0.9f}},
         {none, {2.5, 3.364}, {6.4, 7.5}, none}},
        {"words far apart are parts of their own",
         {{1.0, 1.4, 0.9f}, {3.6, 4.0, 0.9f}},
         {{0.8, 1.464}, {3.4, 4.064}, none, none}},
        {"a click beside the talk stays out",
         {{3.0, 3.4, 0.9f}, {5.5, 5.54, 0.99f}},
         {none, {2.8, 3.464}, none, none}},
    };
    for (const Case& c : cases) {
        const VoiceSeries voice = voice_between(c.spans);
        // No audio is set and the sensitivity keeps its default, so the parts come from the voice
        // series alone.
        WindowScoringInput in;
        in.duration = 10.0;
        in.window_sec = 2.5;
        in.voice = &voice;
        const auto windows = build_windows(in);
        ASSERT_EQ(windows.size(), c.parts.size());
        for (size_t i = 0; i < windows.size(); ++i) {
            const auto [from, to] = speech_part(windows[i]);
            // An empty part is recognised by equal ends; where those ends lie is not checked.
            if (c.parts[i] == none) {
                EXPECT_EQ(from, to) << c.name << ", window " << i << " has no speech";
                continue;
            }
            // Within a step of the model's series (32 ms).
            EXPECT_NEAR(from, c.parts[i].first, 0.035) << c.name << ", window " << i;
            // The tolerance is also smaller than the 0.05 s between 2.55 and 2.5, so a start left
            // unmoved beside the edge would still fail.
            EXPECT_NEAR(to, c.parts[i].second, 0.035) << c.name << ", window " << i;
        }
    }
}
