// Which groups of pictures a recording lets a build copy, read from packet lists as ffprobe
// gives them: B-frames, open groups whose leading pictures belong before their key frame,
// uneven timing, far-apart key frames, and what the output and the codec allow.
#include <gtest/gtest.h>

#include <algorithm>

#include "render/copy_plan.h"

using namespace brelvik;
using render::copy_ranges;
using render::copy_source;
using render::CopyRange;
using render::PictureGroup;

namespace {

// A 30 fps stream in a 1/15360 time base (512 ticks a frame), in MP4.
media::PictureStream stream_of(const std::vector<media::PicturePacket>& packets) {
    media::PictureStream s;
    s.format = "mov,mp4,m4a,3gp,3g2,mj2";
    s.codec = "h264";
    s.profile = "High";
    s.level = 31;
    s.pixel_format = "yuv420p";
    s.time_base_num = 1;
    s.time_base_den = 15360;
    s.packets = packets;
    return s;
}

// Closed groups of `size` frames; in each, after the key frame, pairs "P then B" as an encoder
// with one B-frame sends them, decoding one frame ahead of presentation.
std::vector<media::PicturePacket> closed_groups(int groups, int size) {
    std::vector<media::PicturePacket> p;
    for (int g = 0; g < groups; ++g) {
        const long long base = static_cast<long long>(g) * size;
        p.push_back({base * 512, (base - 1) * 512, true});
        for (int i = 1; i < size; i += 2) {
            const long long later = std::min<long long>(i + 1, size - 1);
            p.push_back({(base + later) * 512, (base + i - 1) * 512, false});
            if (later != i) p.push_back({(base + i) * 512, (base + i) * 512, false});
        }
    }
    return p;
}

TEST(CopySource, finds_the_closed_groups_and_how_far_decoding_runs_ahead) {
    const render::CopySource s = copy_source(stream_of(closed_groups(3, 5)), 30, 1, "out.mp4");
    ASSERT_TRUE(s.refusal.key.empty()) << s.refusal.key;
    ASSERT_EQ(s.groups.size(), 3u);
    for (size_t g = 0; g < 3; ++g) {
        EXPECT_EQ(s.groups[g].frame, static_cast<long long>(g) * 5);
        EXPECT_EQ(s.groups[g].frames, 5);
        EXPECT_EQ(s.groups[g].packet, static_cast<long long>(g) * 5);
    }
    EXPECT_EQ(s.reorder, 1);
}

TEST(CopySource, an_open_group_whose_leading_pictures_come_before_its_key_frame_is_not_copied) {
    // Group 2's key frame (frame 10) is followed in decoding order by frames 8 and 9, which it
    // shows before itself: group 1 then holds frames 5-7 only, and group 2 depends on group 1.
    std::vector<media::PicturePacket> p;
    for (long long f = 0; f < 8; ++f) p.push_back({f * 512, f * 512, f % 5 == 0});
    p.push_back({10 * 512, 8 * 512, true});
    p.push_back({8 * 512, 9 * 512, false});
    p.push_back({9 * 512, 10 * 512, false});
    for (long long f = 11; f < 15; ++f) p.push_back({f * 512, f * 512, false});
    const render::CopySource s = copy_source(stream_of(p), 30, 1, "out.mp4");
    ASSERT_TRUE(s.refusal.key.empty()) << s.refusal.key;
    ASSERT_EQ(s.groups.size(), 2u);
    EXPECT_EQ(s.groups[0].frame, 0);
    EXPECT_EQ(s.groups[1].frame, 5);
    EXPECT_EQ(s.groups[1].frames, 3);
}

TEST(CopySource, refuses_what_cannot_be_copied_and_says_why) {
    struct Case {
        const char* what;
        void (*change)(media::PictureStream&);
        const char* output;
        const char* key;
    };
    const Case cases[] = {
        {"VP9", [](media::PictureStream& s) { s.codec = "vp9"; }, "out.mp4", "log_copy_off_codec"},
        {"AVI", [](media::PictureStream& s) { s.format = "avi"; }, "out.mp4",
         "log_copy_off_container"},
        {"MKV output", [](media::PictureStream&) {}, "out.MKV", "log_copy_off_output"},
        {"4:4:4 intra", [](media::PictureStream& s) { s.profile = "High 4:4:4 Intra"; }, "out.mp4",
         "log_copy_off_profile"},
        {"key frames 11 s apart",
         [](media::PictureStream& s) {
             for (media::PicturePacket& p : s.packets) p.key = p.pts == 0;
         },
         "out.mp4", "log_copy_off_keyframes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // 330 frames (11 s) in groups of 30, without B-frames.
        std::vector<media::PicturePacket> p;
        for (long long f = 0; f < 330; ++f) p.push_back({f * 512, f * 512, f % 30 == 0});
        media::PictureStream s = stream_of(p);
        c.change(s);
        const render::CopySource source = copy_source(s, 30, 1, c.output);
        EXPECT_EQ(source.refusal.key, c.key);
        EXPECT_TRUE(source.groups.empty());
    }
    std::vector<media::PicturePacket> p;
    // Ten seconds apart is near enough; the spacing said is the longest.
    for (long long f = 0; f < 330; ++f) p.push_back({f * 512, f * 512, f == 0 || f == 300});
    EXPECT_TRUE(copy_source(stream_of(p), 30, 1, "out.mp4").refusal.key.empty());
    p[300].key = false;
    p[310].key = true;
    const render::CopySource far = copy_source(stream_of(p), 30, 1, "out.mp4");
    ASSERT_EQ(far.refusal.key, "log_copy_off_keyframes");
    ASSERT_EQ(far.refusal.fields.size(), 1u);
    EXPECT_EQ(far.refusal.fields[0].second, "10.3");
}

TEST(CopySource, a_group_with_a_frame_off_the_grid_missing_or_doubled_is_not_copied) {
    struct Case {
        const char* what;
        void (*change)(std::vector<media::PicturePacket>&);
        std::vector<long long> groups;  // the first frames of those copied
    };
    const Case cases[] = {
        {"a frame late by half a frame", [](auto& p) { p[37].pts += 256; }, {0, 60}},
        // The grid shows frame 36 again in 37's place: the groups after keep their places.
        {"a frame dropped", [](auto& p) { p.erase(p.begin() + 37); }, {0, 60}},
        {"two frames in one place", [](auto& p) { p[37].pts = p[36].pts; }, {0, 60}},
        {"a gap after a group",
         [](auto& p) {
             for (size_t i = 30; i < p.size(); ++i) p[i].pts += 512;
             for (size_t i = 30; i < p.size(); ++i) p[i].dts += 512;
         },
         {0, 31, 61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<media::PicturePacket> p;
        for (long long f = 0; f < 90; ++f) p.push_back({f * 512, f * 512, f % 30 == 0});
        c.change(p);
        const render::CopySource s = copy_source(stream_of(p), 30, 1, "out.mp4");
        ASSERT_TRUE(s.refusal.key.empty()) << s.refusal.key;
        std::vector<long long> firsts;
        for (const PictureGroup& g : s.groups) firsts.push_back(g.frame);
        EXPECT_EQ(firsts, c.groups);
    }
}

TEST(CopyRanges, whole_groups_inside_each_stretch_joined_and_never_across_stretches) {
    std::vector<PictureGroup> groups;
    for (long long g = 0; g < 10; ++g) groups.push_back({g * 10, 10, g * 10});
    groups.erase(groups.begin() + 6);  // frames 60-69 cannot be copied
    const std::vector<CopyRange> ranges =
        copy_ranges({{5, 40}, {40, 41}, {41, 95}, {95, 100}}, groups);
    const std::vector<std::pair<long long, long long>> want = {{10, 30}, {50, 10}, {70, 20}};
    ASSERT_EQ(ranges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(ranges[i].frame, want[i].first) << i;
        EXPECT_EQ(ranges[i].frames, want[i].second) << i;
        EXPECT_EQ(ranges[i].packet, want[i].first) << i;
    }
}

TEST(MatchingEncoder, follows_the_recordings_profile_level_reordering_and_colours) {
    media::PictureStream ten = stream_of(closed_groups(2, 4));
    ten.profile = "High 10";
    ten.level = 31;
    ten.pixel_format = "yuv420p10le";
    ten.color_primaries = "bt709";
    render::CopySource s = copy_source(ten, 30, 1, "out.mov");
    ASSERT_TRUE(s.refusal.key.empty());
    const std::vector<std::string> a = render::matching_encoder(s, "veryfast", 23);
    const auto after = [&](const std::string& option) {
        const auto it = std::find(a.begin(), a.end(), option);
        return it == a.end() || it + 1 == a.end() ? std::string("(none)") : *(it + 1);
    };
    EXPECT_EQ(after("-c:v"), "libx264");
    EXPECT_EQ(after("-profile:v"), "high10");
    EXPECT_EQ(after("-level:v"), "3.1");
    EXPECT_EQ(after("-pix_fmt"), "yuv420p10le");
    EXPECT_EQ(after("-x264-params"), "bframes=3:b-pyramid=none");
    EXPECT_EQ(after("-color_primaries"), "bt709");
    EXPECT_EQ(after("-colorspace"), "(none)");
}

TEST(CopySource, an_hevc_recording_is_encoded_whole) {
    media::PictureStream hevc = stream_of(closed_groups(2, 4));
    hevc.codec = "hevc";
    hevc.profile = "Main";
    EXPECT_EQ(copy_source(hevc, 30, 1, "out.mp4").refusal.key, "log_copy_off_hevc");
}

}  // namespace
