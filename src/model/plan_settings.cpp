/*
 * Copies the model's current values into the plain structs that scoring and fitting take, and
 * compares its measurement settings with those a set of series was made with. fit_settings takes
 * its speeds through class_speeds, so they are read the same way there as by a direct caller.
 * Nothing is kept between calls, so a later write to the model does not reach a struct already
 * returned.
 */
#include "plan_settings.h"

#include <cmath>

namespace brelvik::core {

scoring::ScoreSettings score_settings(const ParameterModel& p) {
    scoring::ScoreSettings s;
    s.window_sec = p.real("window_sec");
    s.w_voice = static_cast<double>(p.integer("w_voice"));
    s.w_motion = static_cast<double>(p.integer("w_motion"));
    s.w_scene = static_cast<double>(p.integer("w_scene"));
    s.w_chat = static_cast<double>(p.integer("w_chat"));
    s.chat_delay = p.real("chat_delay");
    s.voice_excite = p.real("voice_excite");
    s.speech_sens = p.real("_speech_sens");
    s.scene_thresh = p.real("scene_thresh");
    return s;
}

scoring::ClassSpeeds class_speeds(const ParameterModel& p) {
    scoring::ClassSpeeds s;
    s.speed_h = p.real("speed_h");
    s.speed_m = p.real("speed_m");
    s.speed_l = p.real("speed_l");
    s.behavior_m = scoring::behavior_of(p.text("behavior_m"));
    s.behavior_l = scoring::behavior_of(p.text("behavior_l"));
    return s;
}

scoring::FitSettings fit_settings(const ParameterModel& p) {
    scoring::FitSettings f;
    f.auto_fit = p.boolean("auto_fit");
    // Minutes are truncated before the conversion: a typed 12.5 gives 720 seconds, not 750.
    f.target_sec = static_cast<double>(p.integer("target_min")) * 60.0;
    // The auto-fit starts from what was set, never from its own last choice, so that the same
    // settings give the same plan however often they are fitted.
    const auto pct = [&](const char* name) {
        // fit_start returns a double, so it is truncated here to match integer(): 35.7 gives 35
        // either way.
        return static_cast<int>(f.auto_fit ? std::trunc(p.fit_start(name)) : p.integer(name));
    };
    f.hi_pct = pct("hi_top_pct");
    f.mid_pct = pct("mid_top_pct");
    f.min_seg = p.real("min_seg");
    f.speeds = class_speeds(p);
    f.marks = p.marks();
    return f;
}

bool measured_with(const ParameterModel& p, const Measurements& m) {
    // motion_fps is compared truncated, the audio step exactly. A track text that names no track
    // counts as 0, the same as "auto".
    return p.real("audio_step") == m.audio_step && p.integer("motion_fps") == m.motion_fps &&
           track_number(p.text("loudness_track")).value_or(0) == m.loudness_track &&
           track_number(p.text("speech_track")).value_or(0) == m.speech_track &&
           p.text("speech_detector") == m.speech_detector;
}

}  // namespace brelvik::core
