#include "plan.h"

#include <algorithm>

#include "autofit.h"
#include "timeline.h"
#include "window_scoring.h"

namespace brelvik::scoring {

std::vector<ScoreWindow> score_measurements(const Measurements& m, const ScoreSettings& s) {
    WindowScoringInput in;
    in.duration = m.duration;
    in.window_sec = s.window_sec;
    in.audio = &m.audio;
    in.motion_samples = &m.motion;
    in.scene_cuts = &m.cuts;
    in.speech = &m.speech;
    in.w_voice = s.w_voice;
    in.w_motion = s.w_motion;
    in.w_scene = s.w_scene;
    in.voice_excite = s.voice_excite;
    in.speech_sens = s.speech_sens;
    return build_windows(in);
}

Plan fit_windows(std::vector<ScoreWindow> windows, double duration, const FitSettings& f) {
    Plan plan;
    plan.windows = std::move(windows);
    if (f.auto_fit) {
        AutofitInput a;
        a.windows = &plan.windows;
        a.dur = duration;
        a.target_sec = static_cast<double>(f.target_min) * 60.0;
        a.hi_pct_start = static_cast<double>(f.hi_pct);
        a.min_seg = f.min_seg;
        a.speed_h = f.speed_h;
        a.speed_m = f.speed_m;
        a.speed_l = f.speed_l;
        a.behavior_m = f.behavior_m;
        a.behavior_l = f.behavior_l;
        a.rate_num = f.rate_num;
        a.rate_den = f.rate_den;
        Candidate best = autotune_to_target(a);
        plan.hi_pct = best.hi_pct;
        plan.mid_pct = best.mid_pct;
        plan.timeline = std::move(best.timeline);
    } else {
        plan.hi_pct = f.hi_pct;
        plan.mid_pct = f.mid_pct;
        plan.timeline =
            windows_to_timeline(plan.windows, duration, f.hi_pct, f.mid_pct, f.min_seg).timeline;
    }
    plan.estimate = estimate_output_duration(plan.timeline, f.speed_h, f.speed_m, f.speed_l,
                                             f.behavior_m, f.behavior_l, f.rate_num, f.rate_den);
    return plan;
}

double segment_factor(const Segment& seg, const FitSettings& f) {
    if (seg.speech) return 1.0;
    switch (seg.cls) {
        case SegmentClass::H:
            return std::max(0.01, f.speed_h);
        case SegmentClass::M:
            return is_cut(f.behavior_m) ? 0.0 : std::max(0.01, f.speed_m);
        case SegmentClass::L:
            break;
    }
    return is_cut(f.behavior_l) ? 0.0 : std::max(0.01, f.speed_l);
}

}  // namespace brelvik::scoring
