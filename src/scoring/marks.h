// The user's keep and cut marks laid over a plan's timeline.
#pragma once

#include "common/types.h"

namespace brelvik::scoring {

// The marks as disjoint Keep and Cut ranges in time order, within [0, duration]: where marks
// overlap the later one holds, an Automatic mark clears what lies under it, and what is left
// of a mark shorter than a fifth of a second is dropped.
Marks resolve_marks(const Marks& marks, double duration);

// The timeline with the marks laid over it: a marked stretch becomes one segment that carries
// its mark; the rest keeps its classes. No piece shorter than a fifth of a second is left
// beside a mark (it goes to its neighbour), so the plan never cuts finer than a frame.
Timeline apply_marks(const Timeline& timeline, const Marks& marks, double duration);

}  // namespace brelvik::scoring
