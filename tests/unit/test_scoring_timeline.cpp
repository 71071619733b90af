/*
 * Checks how window scores become a timeline of H, M and L segments, starting with the percentile
 * that sets the class thresholds. Windows are classed by score, neighbours of one class form runs,
 * and runs shorter than min_seg join the run before them, while speech stands apart from all of
 * this. windows_of builds the input from bare scores, and describe turns the result into one line
 * of text that a case can compare whole.
 */
#include <gtest/gtest.h>

#include "scoring/timeline.h"

using namespace brelvik;
using namespace brelvik::scoring;

namespace {

// Window i covers i * len to (i + 1) * len, and speech lists the indices of the windows to flag.
// Tests that need a shorter last window or a speech part change the returned windows afterwards.
std::vector<ScoreWindow> windows_of(const std::vector<double>& scores, double len,
                                    const std::vector<size_t>& speech = {}) {
    std::vector<ScoreWindow> w;
    for (size_t i = 0; i < scores.size(); ++i) {
        bool sp = std::find(speech.begin(), speech.end(), i) != speech.end();
        w.push_back(
            {static_cast<double>(i) * len, static_cast<double>(i + 1) * len, scores[i], sp});
    }
    return w;
}

std::string describe(const Timeline& tl) {
    std::string s;
    char buf[64];
    for (const auto& seg : tl) {
        // Each segment ends with a semicolon and a space, so expected strings must too, and an
        // empty timeline gives an empty string. %g shows six significant digits; smaller
        // differences in time do not show.
        std::snprintf(buf, sizeof buf, "%c%s %g-%g; ", class_letter(seg.cls), seg.speech ? "s" : "",
                      seg.start, seg.end);
        s += buf;
    }
    return s;
}

}  // namespace

TEST(Percentile, interpolates_between_ranks) {
    const std::vector<double> v = {1.0, 0.4, 0.2, 0.8, 0.6};
    EXPECT_EQ(percentile(v, 75), 0.8);
    // The input is unsorted on purpose. In sorted order rank 4 * 0.45 = 1.8 lies between 0.4 and
    // 0.6, which get weights 0.2 and 0.8.
    EXPECT_DOUBLE_EQ(percentile(v, 45), 0.4 * 0.2 + 0.6 * 0.8);
    EXPECT_EQ(percentile(std::vector<double>{3.0}, 17), 3.0);
    // Percentages outside 0 to 100 are held to the nearest end, and an empty list gives 0.
    EXPECT_EQ(percentile(std::vector<double>{0.1, 0.5}, 150), 0.5);
    EXPECT_EQ(percentile(std::vector<double>{0.1, 0.5}, -5), 0.1);
    EXPECT_EQ(percentile(std::vector<double>{}, 50), 0.0);
}

TEST(Percentile, rank_follows_divide_then_multiply) {
    // 100 * (7 / 100) is 7.000000000000001: a tiny weight lands on the next value.
    std::vector<double> v;
    for (int i = 0; i <= 100; ++i) v.push_back(i * 10.0);
    const double k = 100.0 * (7.0 / 100.0);
    // Makes sure the rounding really occurs here; with k exactly 7 the checks below would prove
    // nothing.
    ASSERT_GT(k, 7.0);
    const double expected = 70.0 * (8.0 - k) + 80.0 * (k - 7.0);
    EXPECT_EQ(percentile(v, 7), expected);
    EXPECT_NE(percentile(v, 7), 70.0);
}

TEST(WindowsToTimeline, worked_example_eight_windows) {
    // Sorted, rank 7 * 0.75 = 5.25 gives 0.45 + 0.25 * 0.15 = 0.4875 for H, and rank 7 * 0.45 =
    // 3.15 gives 0.3075 for M. Window 5 scores 0.30, below both, and is H because it is speech;
    // its score still counts in the percentiles.
    const auto w = windows_of({0.10, 0.60, 0.20, 0.45, 0.80, 0.30, 0.35, 0.05}, 2.5, {5});
    struct Case {
        double min_seg;
        const char* timeline;
    };
    const Case cases[] = {
        {1.0, "L 0-2.5; H 2.5-5; L 5-7.5; M 7.5-10; H 10-12.5; Hs 12.5-15; M 15-17.5; L 17.5-20; "},
        {3.0, "L 0-12.5; Hs 12.5-15; M 15-20; "},
    };
    for (const auto& c : cases) {
        const auto r = windows_to_timeline(w, 20.0, 25, 55, c.min_seg);
        EXPECT_NEAR(r.thresholds.hi_thr, 0.4875, 1e-12);
        EXPECT_NEAR(r.thresholds.mid_thr, 0.3075, 1e-12);
        EXPECT_EQ(describe(r.timeline), c.timeline) << "min_seg " << c.min_seg;
    }
}

TEST(WindowsToTimeline, edge_cases) {
    struct Case {
        const char* name;
        std::vector<double> scores;
        double len;
        double dur;
        // The share of windows meant to reach H, and H or M together. A score equal to the
        // threshold passes, so equal scores all become H, and hi 0 still keeps the windows that
        // tie for the top.
        int hi, mid;
        double min_seg;
        const char* timeline;
    };
    const Case cases[] = {
        {"no windows", {}, 2.5, 10.0, 25, 55, 1.0, ""},
        {"one window", {0.3}, 2.5, 2.5, 25, 55, 1.0, "H 0-2.5; "},
        {"all equal", {0.5, 0.5, 0.5, 0.5}, 2.5, 10.0, 25, 55, 1.0, "H 0-10; "},
        {"hi 0 keeps only the top",
         {0.1, 0.9, 0.2, 0.9},
         1.0,
         4.0,
         0,
         0,
         1.0,
         "L 0-1; H 1-2; L 2-3; H 3-4; "},
        {"hi 100 makes all H", {0.1, 0.9, 0.2}, 1.0, 3.0, 100, 100, 1.0, "H 0-3; "},
        {"mid at or below hi gives no M",
         {0.1, 0.5, 0.9, 0.7},
         1.0,
         4.0,
         50,
         40,
         0.5,
         "L 0-2; H 2-4; "},
        {"clipped to dur", {0.9, 0.1}, 2.5, 4.0, 50, 50, 0.0, "H 0-2.5; L 2.5-4; "},
        {"nothing left for dur 0", {0.9, 0.1}, 2.5, 0.0, 50, 50, 1.0, ""},
        {"first short run stays", {0.9, 0.1, 0.1, 0.1}, 1.0, 4.0, 25, 25, 1.5, "H 0-1; L 1-4; "},
    };
    for (const auto& c : cases) {
        const auto r =
            windows_to_timeline(windows_of(c.scores, c.len), c.dur, c.hi, c.mid, c.min_seg);
        EXPECT_EQ(describe(r.timeline), c.timeline) << c.name;
    }
    EXPECT_EQ(windows_to_timeline({}, 10.0).thresholds.hi_thr, 0.0);
}

TEST(WindowsToTimeline, absorbed_runs_leave_equal_neighbours_apart) {
    // Runs L 0-3, H 3-4, L 4-7 with min_seg 1.5 give L 0-4 and L 4-7.
    const auto w = windows_of({0.1, 0.1, 0.1, 0.9, 0.1, 0.1, 0.1}, 1.0);
    const auto r = windows_to_timeline(w, 7.0, 10, 10, 1.5);
    // Equal classes are joined before short runs are absorbed and not again afterwards, so code
    // that reads a timeline may meet two touching segments of one class.
    EXPECT_EQ(describe(r.timeline), "L 0-4; L 4-7; ");
}

TEST(WindowsToTimeline, short_last_window_is_absorbed) {
    // A recording of 11.0 s in 2.5 s windows ends with [10, 11); its L class joins the H before it.
    auto w = windows_of({0.9, 0.9, 0.9, 0.9, 0.1}, 2.5);
    w.back().end = 11.0;
    const auto r = windows_to_timeline(w, 11.0, 50, 50, 1.5);
    EXPECT_EQ(describe(r.timeline), "H 0-11; ");
}

TEST(WindowsToTimeline, speech_is_always_highlight_and_never_absorbed) {
    // Equal scores make every window H, so speech alone separates the runs.
    const auto w = windows_of({0.0, 0.0, 0.0, 0.0}, 0.5, {1, 3});
    const auto r = windows_to_timeline(w, 2.0, 10, 20, 5.0);
    // Every run is short; chains of non-speech runs end only at a speech run.
    EXPECT_EQ(describe(r.timeline), "H 0-0.5; Hs 0.5-1; H 1-1.5; Hs 1.5-2; ");
}

TEST(WindowsToTimeline, a_speech_part_plays_as_speech_and_the_rest_of_its_window_by_score) {
    // Scores L, L, H, L; the voice model trimmed the speech to parts of windows 0, 1 and 2.
    auto w = windows_of({0.1, 0.1, 0.9, 0.1}, 2.5, {1});
    w[1].speech_from = 3.1;
    w[1].speech_to = 5.0;
    w[2].speech_from = 5.0;  // the talk goes on into a window too little voiced to be speech
    w[2].speech_to = 5.4;
    w[0].speech_from = 0.5;  // a part of a window that is not speech itself
    w[0].speech_to = 0.9;
    // min_seg stays below the shortest piece, the 0.4 s from 0.5 to 0.9, so nothing is absorbed.
    // The parts in windows 1 and 2 touch at 5.0 and become one segment, and the L from 0.9 to 3.1
    // likewise crosses a window edge.
    const auto r = windows_to_timeline(w, 10.0, 25, 25, 0.3);
    EXPECT_EQ(describe(r.timeline),
              "L 0-0.5; Hs 0.5-0.9; L 0.9-3.1; Hs 3.1-5.4; H 5.4-7.5; L 7.5-10; ");
    // Without parts a speech window plays as speech whole, as the band test gives it.
    const auto whole =
        windows_to_timeline(windows_of({0.1, 0.1, 0.9, 0.1}, 2.5, {1}), 10.0, 25, 25, 0.3);
    EXPECT_EQ(describe(whole.timeline), "L 0-2.5; Hs 2.5-5; H 5-7.5; L 7.5-10; ");
}
