// The records of the core as the jobs fill them from a parameter model at its defaults, for
// tests that change only a few values.
#pragma once

#include "jobs/build_job.h"
#include "model/parameters.h"
#include "model/plan_settings.h"

namespace brelvik::testing {

inline render::RenderParams default_render_params() {
    return core::read_render_params(core::ParameterModel{});
}

inline scoring::FitSettings default_fit_settings() {
    return core::fit_settings(core::ParameterModel{});
}

}  // namespace brelvik::testing
