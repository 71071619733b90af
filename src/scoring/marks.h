// The user's keep and cut marks laid over a plan's timeline.
#pragma once

#include "common/types.h"

namespace brelvik::scoring {

// The shortest stretch a mark makes a piece of: half a frame of the recording's rate (what the
// whole-frame plan rounds to one frame), or a fifth of a second when the rate is not known (0/0).
double shortest_marked(long long rate_num, long long rate_den);

// The marks as disjoint Keep and Cut ranges in time order, within [0, duration]: where marks
// overlap the later one holds, an Automatic mark clears what lies under it, and what is left
// of a mark shorter than `least` seconds is dropped.
Marks resolve_marks(const Marks& marks, double duration, double least = shortest_marked(0, 0));

// The timeline with the marks laid over it: a marked stretch becomes one segment that carries
// its mark; the rest keeps its classes. No piece shorter than `least` is left beside a mark (it
// goes to its neighbour), so the plan never cuts finer than a frame.
Timeline apply_marks(const Timeline& timeline, const Marks& marks, double duration,
                     double least = shortest_marked(0, 0));

}  // namespace brelvik::scoring
