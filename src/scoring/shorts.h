// The best moments of a recording as short clips: each a stretch of 15 to 60 s (by default)
// around the highest-scoring run of windows, widened to whole sentences where speech runs across
// its edges, none overlapping another, the best first.
#pragma once

#include <vector>

#include "common/types.h"

namespace brelvik::scoring {

struct ShortClip {
    double start = 0.0;
    double end = 0.0;
    double score = 0.0;  // the mean score of its windows
};

struct ShortsRequest {
    int count = 3;
    double shortest = 15.0;
    double longest = 60.0;
};

// Up to `count` clips, ordered by score (best first). A recording shorter than the shortest clip
// gives one clip of all of it; fewer clips come when the recording has no room for more.
std::vector<ShortClip> pick_shorts(const std::vector<ScoreWindow>& windows, double duration,
                                   const ShortsRequest& r);

}  // namespace brelvik::scoring
