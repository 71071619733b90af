// The plan's settings as the parameter model holds them, read in one go (on the model's thread).
#pragma once

#include "parameters.h"
#include "scoring/plan.h"

namespace brelvik::core {

scoring::ScoreSettings score_settings(const ParameterModel& p);
// The speeds and behaviours of the classes: the one reader for the plan and the build alike.
scoring::ClassSpeeds class_speeds(const ParameterModel& p);
scoring::FitSettings fit_settings(const ParameterModel& p);

// Whether the model's measurement settings are those the series were made with.
bool measured_with(const ParameterModel& p, const Measurements& m);

}  // namespace brelvik::core
