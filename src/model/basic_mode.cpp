/*
 * Turns one level from 1 to 5 and a mute switch into the detailed parameters. The mapping always
 * computes from a Baseline, never from its own earlier output, so moving the level back and forth
 * does not pile up changes. The caller owns that baseline and must empty it when the underlying
 * values change; the next mapping then captures it before writing anything.
 */
#include "basic_mode.h"

#include <cctype>
#include <cfenv>
#include <cmath>

#include "common/types.h"
#include "i18n/catalogue.h"

namespace brelvik::core {
namespace {

// Nearest integer with halves going to the even one.
double round_half_even(double v) {
    // The result must not depend on the rounding mode in force, which is therefore set and put
    // back: 2.5 gives 2 and 3.5 gives 4.
    const int saved = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(saved);
    return r;
}

}  // namespace

double level_speed(int level) {
    switch (level) {
        case 1:
            return 1.5;
        case 2:
            return 3.0;
        case 3:
            return 6.0;
        // Covers level 4 and every other number, so callers must deal with level 5 beforehand.
        default:
            return 10.0;
    }
}

int action_level(const ParameterModel& m) {
    // The limits come from the parameter table. The pointer is not tested, so this name must stay
    // in it.
    const SpinRange& levels = find_param("basic_action_level")->range;
    const double raw = static_cast<double>(m.integer("basic_action_level"));
    return static_cast<int>(std::max(levels.from, std::min(levels.to, raw)));
}

Baseline _capture_baseline(const ParameterModel& m) {
    return {m.integer("w_voice"),    m.integer("w_motion"),  m.integer("w_scene"),
            m.real("voice_excite"),  m.real("scene_thresh"), m.text("audio_mid_mode"),
            m.text("audio_low_mode")};
}

std::string _action_level_to_label(int level, const std::string& lang_var) {
    if (level >= 5) return i18n::tr("label_cut");
    const double speed = level_speed(level);
    std::string lang;
    // Lower-cased so that "EN" counts as English. An empty selector is treated as English too.
    for (char c : lang_var) lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lang.empty()) lang = "en";
    if (speed == 1.5 && lang != "en") return "1,5×";
    if (std::trunc(speed) == speed) return std::to_string(static_cast<int>(speed)) + "×";
    return "1.5×";
}

void _apply_basic_mapping(ParameterModel& m, std::optional<Baseline>& baseline,
                          const std::string& lang_var) {
    if (!baseline) baseline = _capture_baseline(m);
    const Baseline& b = *baseline;
    const int level = action_level(m);
    m.set_text("basic_action_label", _action_level_to_label(level, lang_var));
    // Runs from -1 at level 1 through 0 at level 3, where the thresholds keep their baseline, to 1
    // at level 5.
    const double t = clamp((level - 3) / 2.0, -1.0, 1.0);

    // The voice weight gives up what motion and scene gain, shared in proportion to them.
    const double V = static_cast<double>(b.w_voice);
    const double M = static_cast<double>(b.w_motion);
    const double S = static_cast<double>(b.w_scene);
    const double shift = 30.0 * t;
    // The floor avoids dividing by zero when motion and scene are both 0.
    const double D = std::max(1e-06, M + S);
    // Weights 35/45/20 at level 5 have a shift of 30: voice drops to 5, motion gains 20.8 and
    // scene 9.2, stored as 5/66/29.
    double v = clamp(V - shift, 0.0, 100.0);
    double mo = clamp(M + shift * M / D, 0.0, 100.0);
    double s = clamp(S + shift * S / D, 0.0, 100.0);
    double total = v + mo + s;
    // Reached, for example, with weights 30/0/0 at level 5, where voice falls to 0 and nobody can
    // take its share.
    if (total <= 1e-06) {
        v = V;
        mo = M;
        s = S;
        total = V + M + S;
    }
    if (total != 0.0) {
        v = 100.0 * v / total;
        mo = 100.0 * mo / total;
        // Taken as the remainder so that the three add up to 100 before rounding.
        s = 100.0 - v - mo;
    }
    // With nothing to divide by (a baseline summing to zero) the baseline's weights stay.
    m.set_number("w_voice", round_half_even(v));
    m.set_number("w_motion", round_half_even(mo));
    m.set_number("w_scene", round_half_even(s));

    m.set_number("scene_thresh", clamp(b.scene_thresh - 0.06 * t, 0.1, 0.8));
    m.set_number("voice_excite", clamp(b.voice_excite + 0.06 * t, 0.05, 0.5));
    m.set_number("_speech_sens", clamp(0.5 * (1.0 - t), 0.0, 1.0));

    if (level == 5) {
        m.set_text("behavior_m", "Cut");
        m.set_text("behavior_l", "Cut");
        m.set_text("audio_mid_mode", "Mute");
        m.set_text("audio_low_mode", "Mute");
    } else {
        m.set_text("behavior_m", "Speed");
        m.set_text("behavior_l", "Speed");
        m.set_number("speed_m", level_speed(level));
        m.set_number("speed_l", level_speed(level));
        if (m.boolean("basic_mute_ff")) {
            m.set_text("audio_mid_mode", "Mute");
            m.set_text("audio_low_mode", "Mute");
        } else {
            // Written back from the baseline, because an earlier mute or level 5 has overwritten
            // the modes.
            m.set_text("audio_mid_mode", b.aud_m);
            m.set_text("audio_low_mode", b.aud_l);
        }
    }
    // Must come last: it derives the shown labels from the codes written above.
    _refresh_option_labels(m);
}

bool music_row_enabled(const ParameterModel& m) {
    return m.boolean("basic_mute_ff") && action_level(m) < 5;
}

}  // namespace brelvik::core
