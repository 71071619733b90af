// The Basic mode: the Action level and the mute switch mapped onto the detailed parameters,
// relative to a baseline taken whenever a preset is applied.
#pragma once

#include <optional>
#include <string>

#include "parameters.h"

namespace brelvik::core {

// The values the mapping works from.
struct Baseline {
    long long w_voice = 0;
    long long w_motion = 0;
    long long w_scene = 0;
    double voice_excite = 0.0;
    double scene_thresh = 0.0;
    std::string aud_m;
    std::string aud_l;
};

// Level speeds of levels 1 to 4 (level 5 cuts).
double level_speed(int level);

// The Action level in force: basic_action_level truncated and limited to 1..5.
int action_level(const ParameterModel& m);

// Takes the baseline from the values in force.
Baseline _capture_baseline(const ParameterModel& m);

// The level label: the catalogue's "CUT" at level 5; otherwise the level's speed with "×",
// 1.5 written "1,5×" in every language but "en" (lang_var is the language selector's value).
std::string _action_level_to_label(int level, const std::string& lang_var);

// Applies the level and mute switch: weights, thresholds, speech sensitivity, behaviours, speeds
// and audio modes, the level label, and the code drop-downs. Captures the baseline when empty.
void _apply_basic_mapping(ParameterModel& m, std::optional<Baseline>& baseline,
                          const std::string& lang_var);

// Whether the Basic panel's music row is usable: mute on and a level below 5.
bool music_row_enabled(const ParameterModel& m);

}  // namespace brelvik::core
