#include <gtest/gtest.h>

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
        EXPECT_DOUBLE_EQ(estimate_output_duration(c.tl, {c.sh, c.sm, c.sl, c.bm, c.bl}), c.expected)
            << c.name;
    }
}

TEST(Autofit, search_mechanics_with_an_injected_estimate) {
    std::vector<std::pair<int, int>> seen;
    const Candidate best = autotune_search(720.0, 22, [&](int h, int m) {
        seen.emplace_back(h, m);
        return 5.0 * h + 10.0 * m + 3;
    });
    EXPECT_EQ(best.difference, 2.0);
    EXPECT_EQ(best.hi_pct, 17);
    EXPECT_EQ(best.mid_pct, 63);
    EXPECT_EQ(best.estimate, 718.0);
    ASSERT_EQ(seen.size(), 62u);
    const std::vector<int> phase1 = {59, 77, 68, 63, 61, 60, 60, 60, 60, 60, 60, 60};
    for (size_t i = 0; i < phase1.size(); ++i) {
        EXPECT_EQ(seen[i], std::make_pair(22, phase1[i])) << i;
    }
    const std::vector<int> run17 = {56, 76, 66, 61, 63, 64, 63, 63, 63, 63};
    for (size_t i = 0; i < run17.size(); ++i) EXPECT_EQ(seen[22 + i], std::make_pair(17, run17[i]));
    // Runs in phase 2 at 22, 17, 12, 27, 32.
    EXPECT_EQ(seen[12].first, 22);
    EXPECT_EQ(seen[32].first, 12);
    EXPECT_EQ(seen[42].first, 27);
    EXPECT_EQ(seen[52].first, 32);
}

TEST(Autofit, start_high_is_limited_and_truncated) {
    struct Case {
        double start;
        int first_high;
        std::vector<int> phase2;
    };
    const Case cases[] = {{3, 5, {5, 5, 5, 10, 15}},
                          {70, 60, {60, 55, 50, 60, 60}},
                          {22.9, 22, {22, 17, 12, 27, 32}}};
    for (const auto& c : cases) {
        std::vector<int> highs;
        autotune_search(100.0, c.start, [&](int h, int) {
            highs.push_back(h);
            return 0.0;
        });
        ASSERT_EQ(highs.size(), 62u);
        EXPECT_EQ(highs[0], c.first_high);
        for (size_t r = 0; r < 5; ++r) EXPECT_EQ(highs[12 + 10 * r], c.phase2[r]) << c.start;
    }
}

TEST(Autofit, empty_windows_keep_the_first_evaluation) {
    FitSettings in = brelvik::testing::default_fit_settings();
    std::vector<ScoreWindow> none;
    in.target_sec = 720.0;
    in.hi_pct = 22;
    const Candidate c = autotune_to_target(none, 100.0, in);
    EXPECT_EQ(c.difference, 720.0);
    EXPECT_EQ(c.hi_pct, 22);
    EXPECT_EQ(c.mid_pct, 59);
    EXPECT_TRUE(c.timeline.empty());
    EXPECT_EQ(c.estimate, 0.0);
}

TEST(Autofit, all_speech_does_not_depend_on_the_pair) {
    std::vector<ScoreWindow> w;
    for (int i = 0; i < 40; ++i) w.push_back({i * 2.5, (i + 1) * 2.5, (i % 7) / 7.0, true});
    FitSettings in = brelvik::testing::default_fit_settings();
    in.target_sec = 30.0;
    in.hi_pct = 30;
    const Candidate c = autotune_to_target(w, 100.0, in);
    EXPECT_EQ(c.hi_pct, 30);
    EXPECT_EQ(c.mid_pct, 63);
    EXPECT_EQ(c.estimate, 100.0);
    EXPECT_EQ(c.difference, 70.0);
}

TEST(Autofit, remembered_pairs_give_the_plain_search_result) {
    // The fast search (one sort, each pair classified once) must equal classifying every time.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> score(0.0, 1.0);
    std::bernoulli_distribution speech(0.08);
    for (int trial = 0; trial < 5; ++trial) {
        std::vector<ScoreWindow> w;
        const double dur = 1800.0 + trial * 37.3;
        for (int i = 0; i * 2.5 < dur; ++i) {
            w.push_back({i * 2.5, std::min(dur, (i + 1) * 2.5), score(rng), speech(rng)});
        }
        FitSettings in = brelvik::testing::default_fit_settings();
        in.target_sec = 300.0 + 60 * trial;
        in.hi_pct = 22;
        in.min_seg = 1.0 + trial;
        in.speeds.speed_m = 2.5;
        in.speeds.speed_l = 10.0;
        in.speeds.behavior_l = trial % 2 ? "Cut" : "Speed";
        const Candidate fast = autotune_to_target(w, dur, in);
        const Candidate plain = autotune_search(in.target_sec, in.hi_pct, [&](int h, int m) {
            return estimate_output_duration(windows_to_timeline(w, dur, h, m, in.min_seg).timeline,
                                            in.speeds);
        });
        EXPECT_EQ(fast.hi_pct, plain.hi_pct);
        EXPECT_EQ(fast.mid_pct, plain.mid_pct);
        EXPECT_EQ(fast.estimate, plain.estimate);
        EXPECT_EQ(fast.timeline,
                  windows_to_timeline(w, dur, fast.hi_pct, fast.mid_pct, in.min_seg).timeline);
    }
}
