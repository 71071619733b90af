/*
 * Turns measurements into a plan in two separate steps, scoring windows and then cutting them into
 * a timeline with its estimated length, so scored windows can be fitted again under other fit
 * settings.
 */
#include "plan.h"

#include <algorithm>

#include "autofit.h"
#include "marks.h"
#include "timeline.h"
#include "window_scoring.h"

namespace brelvik::scoring {

std::vector<ScoreWindow> score_measurements(const Measurements& m, const ScoreSettings& s) {
    WindowScoringInput in;
    in.duration = m.duration;
    in.window_sec = s.window_sec;
    in.audio = &m.audio;
    in.motion_samples = &m.motion;
    // The input keeps only a pointer to this filtered list, so it must stay a named local until
    // build_windows returns.
    const SceneCutList cuts = cuts_above(m.scenes, s.scene_thresh);
    in.scene_cuts = &cuts;
    in.speech = &m.speech;
    in.voice = &m.voice;
    in.w_voice = s.w_voice;
    in.w_motion = s.w_motion;
    in.w_scene = s.w_scene;
    in.voice_excite = s.voice_excite;
    in.speech_sens = s.speech_sens;
    in.chat = &m.chat;
    in.w_chat = s.w_chat;
    in.chat_delay = s.chat_delay;
    return build_windows(in);
}

Plan fit_windows(std::vector<ScoreWindow> windows, double duration, const FitSettings& f) {
    Plan plan;
    plan.windows = std::move(windows);
    if (f.auto_fit) {
        Candidate best = autotune_to_target(plan.windows, duration, f);
        plan.hi_pct = best.hi_pct;
        plan.mid_pct = best.mid_pct;
        plan.target_reached = best.reachable;
        plan.timeline = std::move(best.timeline);
    } else {
        plan.hi_pct = f.hi_pct;
        plan.mid_pct = f.mid_pct;
        // Marks are laid after the classification, so they override its classes; at 30/1 the
        // shortest piece is 1/60 s, without a rate 0.2 s.
        plan.timeline = apply_marks(
            windows_to_timeline(plan.windows, duration, f.hi_pct, f.mid_pct, f.min_seg).timeline,
            f.marks, duration, shortest_marked(f.rate_num, f.rate_den));
    }
    // Measured on the finished timeline of either branch, so the marks laid above count too.
    plan.estimate =
        estimate_output_duration(plan.timeline, f.speeds, f.rate_num, f.rate_den, f.source_frames);
    return plan;
}

}  // namespace brelvik::scoring
