/*
 * Checks how the output length is estimated and how the High and Mid percentages are chosen to
 * meet a target length. Hand-made timelines go straight to estimate_output_duration, and
 * autotune_search gets simple arithmetic estimates whose best answer can be worked out on paper.
 * The later tests run autotune_to_target on lists of score windows and hold the result against a
 * search through all pairs. Where several pairs come equally close the starting percentages
 * decide, so the tests fix both the start and the expected pair.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>

#include "scoring/autofit.h"
#include "scoring/timeline.h"
#include "support/defaults.h"

using namespace brelvik;
using namespace brelvik::scoring;

namespace {
Segment seg(double s, double e, SegmentClass c, bool speech = false) {
    return {s, e, c, speech};
}
}  // namespace

TEST(Estimate, class_rules_and_speeds) {
    using C = SegmentClass;
    struct Case {
        const char* name;
        Timeline tl;
        // Speeds for H, M and L in that order. M and L also have a behaviour, given as text and
        // read by behavior_of; H has none. With all three classes playing, 4 / 2 + 5 / 2.5 + 20 /
        // 10 gives 6 s; with M and L cut, the 4 s of H at speed 1 remain.
        double sh, sm, sl;
        const char* bm;
        const char* bl;
        double expected;
    };
    const Case cases[] = {
        {"empty", {}, 1, 2, 10, "Speed", "Speed", 0.0},
        {"reversed segment adds nothing", {seg(5, 3, C::H)}, 1, 2, 10, "Speed", "Speed", 0.0},
        {"speech plays in full", {seg(0, 10, C::H, true)}, 2.0, 2, 10, "Cut", "Cut", 10.0},
        {"classes at their speeds",
         {seg(0, 4, C::H), seg(4, 9, C::M), seg(9, 29, C::L)},
         2.0,
         2.5,
         10,
         "Speed",
         "Speed",
         2.0 + 2.0 + 2.0},
        {"cut in any letter case",
         {seg(0, 4, C::H), seg(4, 9, C::M), seg(9, 29, C::L)},
         1.0,
         2.5,
         10,
         "CUT",
         "cut",
         4.0},
        {"speed zero counts as 0.01", {seg(0, 1, C::L)}, 1, 1, 0.0, "Speed", "Speed", 100.0},
        {"negative speed counts as 0.01", {seg(0, 1, C::M)}, 1, -3, 1, "Speed", "Speed", 100.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(estimate_output_duration(
                             c.tl, {c.sh, c.sm, c.sl, behavior_of(c.bm), behavior_of(c.bl)}),
                         c.expected)
            << c.name;
    }
}

namespace {

// The smallest |estimate - target| over every pair the fit may choose, found by trying them all.
double smallest_difference(double target, const std::function<double(int, int)>& estimate_of) {
    double best = std::numeric_limits<double>::infinity();
    // 56 High values times 101 Mid values make 5656 estimates per call, so this suits a check on a
    // few recordings, not a loop over many.
    for (int h = 5; h <= 60; ++h) {
        for (int m = 0; m <= 100; ++m) best = std::min(best, std::fabs(estimate_of(h, m) - target));
    }
    return best;
}

std::vector<ScoreWindow> random_windows(unsigned seed, double dur) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    std::bernoulli_distribution speech(0.08);
    std::vector<ScoreWindow> w;
    // The score is drawn before the speech flag, because braced initialisers are evaluated left to
    // right. Swapping the draws would give other windows for the same seed.
    for (int i = 0; i * 2.5 < dur; ++i)
        w.push_back({i * 2.5, std::min(dur, (i + 1) * 2.5), score(rng), speech(rng)});
    return w;
}

}  // namespace

TEST(Autofit, closest_pair_wins_and_ties_go_to_the_start) {
    // Estimates are 3 more than a multiple of 5, so 718 (difference 2) is the best any pair gets;
    // many pairs give it.
    const auto estimate = [](int h, int m) { return 5.0 * h + 10.0 * m + 3; };
    struct Case {
        double hi_start, mid_start;
        int hi, mid;
    };
    const Case cases[] = {
        {23, 60, 23, 60},    // the start itself is among the best
        {25, 59, 25, 59},    // so is this one
        {22, 59, 23, 60},    // nearest best pair: one step on each
        {22.9, 59, 23, 60},  // the start is cut to whole numbers
        {3, 69, 5, 69},      // limited to High 5: 5 + 2 * 69 = 143
    };
    for (const auto& c : cases) {
        const Candidate best = autotune_search(720.0, c.hi_start, c.mid_start, estimate);
        EXPECT_EQ(best.difference, 2.0) << c.hi_start;
        EXPECT_EQ(best.estimate, 718.0) << c.hi_start;
        EXPECT_EQ(best.hi_pct, c.hi) << c.hi_start;
        EXPECT_EQ(best.mid_pct, c.mid) << c.hi_start;
        // Reachable does not mean met exactly: a miss of 2 s still counts.
        EXPECT_TRUE(best.reachable);
    }
}

TEST(Autofit, a_target_out_of_reach_gives_the_nearest_length) {
    // Longer with a higher Mid: the longest any pair gives is High 60, Mid 95.
    const auto estimate = [](int h, int m) { return 100.0 + h + 2.0 * m; };
    const Candidate too_long = autotune_search(1000.0, 22, 55, estimate);
    EXPECT_FALSE(too_long.reachable);
    EXPECT_EQ(too_long.estimate, 100.0 + 60 + 190);
    // The shortest length is 115, which High 5 and Mid 5 give.
    const Candidate too_short = autotune_search(10.0, 22, 55, estimate);
    EXPECT_FALSE(too_short.reachable);
    EXPECT_EQ(too_short.estimate, 100.0 + 5 + 10);
    // 300 lies between the two ends and can be met exactly, for example by 100 + 22 + 2 * 89.
    EXPECT_TRUE(autotune_search(300.0, 22, 55, estimate).reachable);
}

TEST(Autofit, empty_windows_keep_the_start) {
    FitSettings in = brelvik::testing::default_fit_settings();
    std::vector<ScoreWindow> none;
    in.target_sec = 720.0;
    in.hi_pct = 22;
    in.mid_pct = 55;
    const Candidate c = autotune_to_target(none, 100.0, in);
    // Without windows the timeline is empty and lasts 0 s, so the miss is the whole target, even
    // though the duration passed in is 100 s.
    EXPECT_EQ(c.difference, 720.0);
    EXPECT_EQ(c.hi_pct, 22);
    EXPECT_EQ(c.mid_pct, 55);
    EXPECT_TRUE(c.timeline.empty());
    EXPECT_EQ(c.estimate, 0.0);
    EXPECT_FALSE(c.reachable);
}

TEST(Autofit, all_speech_does_not_depend_on_the_pair) {
    std::vector<ScoreWindow> w;
    // The scores run from 0 to 6/7, so a change of pair would move the thresholds. Speech plays in
    // full whatever its score, so any pair gives 40 * 2.5 = 100 s and the tie goes to the start.
    for (int i = 0; i < 40; ++i) w.push_back({i * 2.5, (i + 1) * 2.5, (i % 7) / 7.0, true});
    FitSettings in = brelvik::testing::default_fit_settings();
    in.target_sec = 30.0;
    in.hi_pct = 30;
    in.mid_pct = 70;
    const Candidate c = autotune_to_target(w, 100.0, in);
    EXPECT_EQ(c.hi_pct, 30);
    EXPECT_EQ(c.mid_pct, 70);
    EXPECT_EQ(c.estimate, 100.0);
    EXPECT_EQ(c.difference, 70.0);
}

TEST(Autofit, closest_of_all_pairs_whatever_the_start) {
    // Recordings of several lengths and targets, fitted from several starting percentages: the
    // estimate is always the closest any pair gives, whatever the start (which only decides
    // between pairs that come equally close).
    struct Case {
        unsigned seed;
        double dur, target, min_seg, speed_m, speed_l;
        const char* behavior_l;
    };
    const Case cases[] = {
        {7, 120.0, 57.0, 1.0, 3.0, 6.0, "Speed"},   {11, 420.0, 300.0, 1.0, 6.0, 6.0, "Speed"},
        {13, 1800.0, 300.0, 2.0, 2.5, 10.0, "Cut"}, {17, 3600.0, 720.0, 1.0, 3.0, 6.0, "Speed"},
        {19, 600.0, 5.0, 1.0, 10.0, 10.0, "Speed"},  // shorter than any pair gives
    };
    const std::pair<int, int> starts[] = {{22, 55}, {32, 92}, {5, 10}, {60, 95}, {41, 42}};
    for (const auto& c : cases) {
        const std::vector<ScoreWindow> w = random_windows(c.seed, c.dur);
        FitSettings in = brelvik::testing::default_fit_settings();
        in.target_sec = c.target;
        in.min_seg = c.min_seg;
        in.speeds.speed_m = c.speed_m;
        in.speeds.speed_l = c.speed_l;
        in.speeds.behavior_l = brelvik::scoring::behavior_of(c.behavior_l);
        // Built from windows_to_timeline and estimate_output_duration alone, so it does not lean
        // on the search it judges. The start plays no part in it, hence one run per recording.
        const double best = smallest_difference(c.target, [&](int h, int m) {
            return estimate_output_duration(
                windows_to_timeline(w, c.dur, h, m, in.min_seg).timeline, in.speeds);
        });
        std::optional<Candidate> first;
        for (const auto& [hi, mid] : starts) {
            in.hi_pct = hi;
            in.mid_pct = mid;
            const Candidate fit = autotune_to_target(w, c.dur, in);
            EXPECT_NEAR(fit.difference, best, 1e-6) << c.seed << " from " << hi << "/" << mid;
            // The timeline handed back must belong to the returned pair, not to another pair tried
            // on the way.
            EXPECT_EQ(fit.timeline,
                      windows_to_timeline(w, c.dur, fit.hi_pct, fit.mid_pct, in.min_seg).timeline);
            if (!first) first = fit;
            // Asks for more than an equal difference: 297 and 303 both miss 300 by 3, yet they are
            // different lengths.
            EXPECT_NEAR(fit.estimate, first->estimate, 1e-6)
                << c.seed << " from " << hi << "/" << mid;
        }
    }
}
