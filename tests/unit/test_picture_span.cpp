// The strip's shown stretch: placed within the recording, zoomed around a moment, scrolled and
// centred, never shorter than the deepest zoom.
#include <gtest/gtest.h>

#include "picture/span.h"

using namespace brelvik::picture;

namespace {

const Reach kHour{3600.0, 2.0};  // an hour, at most two seconds shown at the deepest zoom

}  // namespace

TEST(StripSpan, is_placed_within_the_recording_and_never_shorter_than_the_deepest_zoom) {
    struct Case {
        const char* name;
        double from, to;
        Span shown;
    };
    const Case cases[] = {
        {"inside", 100.0, 160.0, {100.0, 160.0}},
        {"before the start: moved, its length kept", -30.0, 30.0, {0.0, 60.0}},
        {"past the end", 3590.0, 3650.0, {3540.0, 3600.0}},
        {"shorter than the deepest zoom: made that long", 100.0, 100.5, {100.0, 102.0}},
        {"all of it: whole", -10.0, 4000.0, {}},
    };
    for (const Case& c : cases) {
        const Span s = placed(c.from, c.to, kHour);
        EXPECT_EQ(s.from, c.shown.from) << c.name;
        EXPECT_EQ(s.to, c.shown.to) << c.name;
    }
    EXPECT_TRUE(placed(0.0, 10.0, Reach{0.0, 1.0}).whole()) << "nothing to show";
}

TEST(StripSpan, a_zoom_keeps_the_moment_in_its_place_down_to_the_deepest_zoom) {
    Span s;  // the whole hour
    for (int i = 0; i < 60; ++i) {
        s = zoomed(s, 1.25, 900.0, kHour);
        const auto [a, b] = shown(s, kHour);
        // 900 s stays a quarter of the way along.
        EXPECT_NEAR((900.0 - a) / (b - a), 0.25, 1e-9) << i;
    }
    EXPECT_NEAR(s.to - s.from, 2.0, 1e-9);
    // Out again to the whole recording, and no further.
    for (int i = 0; i < 80; ++i) s = zoomed(s, 0.8, 900.0, kHour);
    EXPECT_TRUE(s.whole());
}

TEST(StripSpan, scrolling_and_centring_keep_the_length_within_the_recording) {
    const Span s = placed(1000.0, 1100.0, kHour);
    const Span on = scrolled(s, 0.5, kHour);
    EXPECT_EQ(on.from, 1050.0);
    EXPECT_EQ(on.to, 1150.0);
    const Span end = scrolled(s, 100.0, kHour);
    EXPECT_EQ(end.to, 3600.0);
    EXPECT_EQ(end.to - end.from, 100.0);
    const Span middle = centred(s, 20.0, kHour);
    EXPECT_EQ(middle.from, 0.0);
    EXPECT_EQ(middle.to, 100.0);
    EXPECT_TRUE(scrolled(Span{}, 0.3, kHour).whole()) << "the whole recording does not scroll";
}
