// The user's marks over a plan: what they keep and cut, which one holds where they overlap,
// and that the plan never gets a piece too short to be a frame.
#include <gtest/gtest.h>

#include "scoring/autofit.h"
#include "scoring/marks.h"
#include "scoring/plan.h"

using namespace brelvik;
using namespace brelvik::scoring;

namespace {

std::string describe(const Timeline& tl) {
    std::string s;
    char buf[64];
    for (const auto& seg : tl) {
        std::snprintf(
            buf, sizeof buf, "%c%s%s %g-%g; ", class_letter(seg.cls), seg.speech ? "s" : "",
            seg.mark == MarkKind::Automatic ? "" : mark_name(seg.mark), seg.start, seg.end);
        s += buf;
    }
    return s;
}

// L 0-10, H 10-20 (speech 12-14), M 20-30.
const Timeline kPlan = {{0, 10, SegmentClass::L, false},
                        {10, 12, SegmentClass::H, false},
                        {12, 14, SegmentClass::H, true},
                        {14, 20, SegmentClass::H, false},
                        {20, 30, SegmentClass::M, false}};

}  // namespace

TEST(Marks, laid_over_the_plan) {
    struct Case {
        const char* name;
        Marks marks;
        const char* timeline;
    };
    const MarkKind K = MarkKind::Keep, C = MarkKind::Cut, A = MarkKind::Automatic;
    const Case cases[] = {
        {"none", {}, "L 0-10; H 10-12; Hs 12-14; H 14-20; M 20-30; "},
        {"a keep across classes is one segment", {{5, 25, K}}, "L 0-5; Hkeep 5-25; M 25-30; "},
        {"a cut takes speech too",
         {{11, 15, C}},
         "L 0-10; H 10-11; Lcut 11-15; H 15-20; M 20-30; "},
        {"the later mark wins where they overlap",
         {{2, 8, K}, {6, 9, C}},
         "L 0-2; Hkeep 2-6; Lcut 6-9; L 9-10; H 10-12; Hs 12-14; H 14-20; M 20-30; "},
        {"automatic clears what lies under it",
         {{2, 8, K}, {4, 30, A}},
         "L 0-2; Hkeep 2-4; L 4-10; H 10-12; Hs 12-14; H 14-20; M 20-30; "},
        {"a sliver beside a mark goes to its neighbour",
         {{0.1, 9.95, C}},
         "Lcut 0-10; H 10-12; Hs 12-14; H 14-20; M 20-30; "},
        {"a mark shorter than a fifth of a second is dropped",
         {{3, 3.1, K}},
         "L 0-10; H 10-12; Hs 12-14; H 14-20; M 20-30; "},
        {"a mark past the end is clipped",
         {{28, 40, C}},
         "L 0-10; H 10-12; Hs 12-14; H 14-20; M 20-28; Lcut 28-30; "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(apply_marks(kPlan, c.marks, 30.0)), c.timeline) << c.name;
}

TEST(Marks, at_a_known_frame_rate_a_single_frame_can_be_marked) {
    const double frame = shortest_marked(25, 1);
    EXPECT_NEAR(frame, 0.02, 1e-9);
    EXPECT_EQ(shortest_marked(0, 0), 0.2);
    // Frame 100 of a 25 fps recording kept; less than half a frame marks nothing, and beside a
    // mark it goes to the mark.
    EXPECT_EQ(describe(apply_marks(kPlan, {{4.0, 4.04, MarkKind::Keep}}, 30.0, frame)),
              "L 0-4; Hkeep 4-4.04; L 4.04-10; H 10-12; Hs 12-14; H 14-20; M 20-30; ");
    EXPECT_EQ(describe(apply_marks(kPlan, {{4.0, 4.015, MarkKind::Keep}}, 30.0, frame)),
              describe(kPlan));
    EXPECT_EQ(describe(apply_marks(kPlan, {{0.015, 9.99, MarkKind::Cut}}, 30.0, frame)),
              "Lcut 0-10; H 10-12; Hs 12-14; H 14-20; M 20-30; ");
}

TEST(Marks, play_as_they_say_and_the_auto_fit_fits_the_rest_around_them) {
    ClassSpeeds speeds{2.0, 4.0, 8.0, Behavior::Speed, Behavior::Speed};
    // A keep plays at 1x, a cut gives nothing, whatever the class.
    EXPECT_EQ(segment_factor({0, 1, SegmentClass::L, false, MarkKind::Keep}, speeds), 1.0);
    EXPECT_EQ(segment_factor({0, 1, SegmentClass::H, true, MarkKind::Cut}, speeds), 0.0);

    // 40 windows of 2.5 s with scores all over; a 20 s keep at the start, a 20 s cut at the end.
    std::vector<ScoreWindow> windows;
    for (int i = 0; i < 40; ++i)
        windows.push_back({i * 2.5, (i + 1) * 2.5, (i * 17 % 40) / 40.0, false});
    FitSettings f;
    f.auto_fit = true;
    f.target_sec = 35.0;
    f.hi_pct = 20;
    f.mid_pct = 50;
    f.min_seg = 1.0;
    f.speeds = speeds;
    const Plan free = fit_windows(windows, 100.0, f);
    f.marks = {{0, 20, MarkKind::Keep}, {80, 100, MarkKind::Cut}};
    const Plan marked = fit_windows(windows, 100.0, f);
    EXPECT_EQ(marked.timeline.front(), (Segment{0, 20, SegmentClass::H, false, MarkKind::Keep}));
    EXPECT_EQ(marked.timeline.back(), (Segment{80, 100, SegmentClass::L, false, MarkKind::Cut}));
    // The keep's 20 s count toward the target: the rest is fitted closer, not left as it was.
    EXPECT_NEAR(marked.estimate, 35.0, 2.0);
    EXPECT_NE(marked.hi_pct * 100 + marked.mid_pct, free.hi_pct * 100 + free.mid_pct);
    EXPECT_EQ(marked.estimate, estimate_output_duration(marked.timeline, speeds));
}
