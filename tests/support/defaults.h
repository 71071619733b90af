// The records of the core as the jobs fill them from a parameter model at its defaults, for
// tests that change only a few values.
#pragma once

#include "jobs/build_job.h"
#include "model/parameters.h"
#include "scoring/autofit.h"

namespace brelvik::testing {

inline render::RenderParams default_render_params() {
    return core::read_render_params(core::ParameterModel{});
}

inline scoring::AutofitInput default_autofit_input() {
    const core::ParameterModel m;
    scoring::AutofitInput in;
    in.hi_pct_start = m.real("hi_top_pct");
    in.min_seg = m.real("min_seg");
    in.speed_h = m.real("speed_h");
    in.speed_m = m.real("speed_m");
    in.speed_l = m.real("speed_l");
    in.behavior_m = m.text("behavior_m");
    in.behavior_l = m.text("behavior_l");
    return in;
}

}  // namespace brelvik::testing
