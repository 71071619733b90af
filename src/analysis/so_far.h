// What a pass has measured while it runs: the series as they grow, for whoever wants to show
// them before the pass ends.
#pragma once

#include <functional>

#include "common/types.h"

namespace brelvik::analysis {

// The series of a running pass, as far as its tool has come; each is null when the pass does not
// make it. Valid only during the call that hands them over. Motion and scene times are on the
// file's clock, as the pass's own result has them.
struct SoFar {
    const LoudnessSeries* audio = nullptr;
    const LoudnessSeries* speech = nullptr;
    const VoiceSeries* voice = nullptr;
    // The picture's series are gathered apart per filter instance: each is made when asked for.
    std::function<MotionSeries()> motion;
    std::function<SceneScores()> scenes;
};

// Called each time the tool's output has moved the series on (often: a watcher decides when to
// look).
using Watch = std::function<void(const SoFar&)>;

}  // namespace brelvik::analysis
