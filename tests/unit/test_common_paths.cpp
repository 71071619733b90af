/*
 * Checks the default output name: the last extension gives way to _smart.mp4 and the folder stays.
 */
#include <gtest/gtest.h>

#include "common/paths.h"

using brelvik::paths::default_output_for;

TEST(Paths, default_output_replaces_only_the_last_extension) {
    // A leading dot starts no extension, so .mkv keeps its whole name, and a dot in a folder's
    // name is left alone.
    const std::pair<const char*, const char*> cases[] = {
        {"D:/rec/match.mkv", "D:/rec/match_smart.mp4"},
        {"D:/rec/cup.final.mov", "D:/rec/cup.final_smart.mp4"},
        {"D:/rec/raw", "D:/rec/raw_smart.mp4"},
        {"D:/rec/.mkv", "D:/rec/.mkv_smart.mp4"},
        {"D:\\rec\\match.mkv", "D:\\rec\\match_smart.mp4"},
        {"/home/u/dir.with.dot/raw", "/home/u/dir.with.dot/raw_smart.mp4"},
        {"clip.", "clip_smart.mp4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(default_output_for(in), out) << in;
}
