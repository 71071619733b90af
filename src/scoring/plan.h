// The whole plan from measured series: scoring, then the auto-fit or the classification with the
// set percentages, and the estimate. Pure; fast enough to run again on every change of a setting.
#pragma once

#include <string>
#include <vector>

#include "autofit.h"
#include "common/types.h"

namespace brelvik::scoring {

// What the windows' scores depend on besides the series.
struct ScoreSettings {
    double window_sec = 0.0;
    double w_voice = 0.0;
    double w_motion = 0.0;
    double w_scene = 0.0;
    double voice_excite = 0.0;
    double speech_sens = 0.0;
    double scene_thresh = SCENE_FLOOR;  // a frame scored above it is a cut
    double w_chat = 0.0;                // the chat's weight, where there is a chat series
    double chat_delay = 0.0;            // and how long after the moment its viewers write

    bool operator==(const ScoreSettings&) const = default;
};

// A plan: the scored windows, the cut, and the output's length.
struct Plan {
    std::vector<ScoreWindow> windows;
    Timeline timeline;
    int hi_pct = 0;  // the percentages used (found by the auto-fit when it is on)
    int mid_pct = 0;
    double estimate = 0.0;  // seconds of output
    // False when the auto-fit's target lies beyond every pair's estimate (the estimate is then
    // the nearest one).
    bool target_reached = true;
};

std::vector<ScoreWindow> score_measurements(const Measurements& m, const ScoreSettings& s);

// The auto-fit (when on) or the classification with the set percentages, over scored windows.
// The estimate is that of the settings' speeds and behaviours.
Plan fit_windows(std::vector<ScoreWindow> windows, double duration, const FitSettings& f);

inline Plan make_plan(const Measurements& m, const ScoreSettings& s, FitSettings f) {
    f.rate_num = m.rate_num;
    f.source_frames = m.picture_frames;
    f.rate_den = m.rate_den;
    return fit_windows(score_measurements(m, s), m.duration, f);
}

}  // namespace brelvik::scoring
