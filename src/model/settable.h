// The parameters a front end may set by name, and their values as a user types them.
#pragma once

#include <string>
#include <vector>

#include "parameters.h"

namespace brelvik::core {

// Names of the parameters a front end may set, in the order they are listed to the user.
const std::vector<std::string>& settable_parameters();

// Sets one parameter from text as a user typed it ("2.5", "Cut", "true"); false with `error`
// saying why when the name is unknown or the value does not fit the parameter.
bool set_parameter_from_text(ParameterModel& m, const std::string& name, const std::string& value,
                             std::string& error);

// The values a front end may give a settable parameter, as text for a user ("from 1.2 to 10",
// "Speed or Cut", "digits followed by k, such as 160k").
std::string settable_range_text(const std::string& name);

// Why a value typed for a settable parameter is outside its meaning ("" when it is usable):
// numbers must lie in the spin box's range, widened to the values the program itself writes
// (the Basic mapping's speeds, the auto-fit's percentages), crf in 0 to 51, ab digits and "k".
std::string settable_range_problem(const std::string& name, const std::string& value);

}  // namespace brelvik::core
