// The analysis as a JSON file: what the analysis used and produced, so that a build can start
// from it later without analysing again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis_job.h"
#include "parameters.h"

namespace brelvik::model {

// Names of the parameters a front end may set, in the order they are listed to the user.
const std::vector<std::string>& settable_parameters();

// The parameters as JSON values (integers as whole numbers), plus "speech_sens".
nlohmann::ordered_json parameters_json(const ParameterModel& m);

// The whole file: version 1, input, duration, parameters, the H/M pair, estimate, windows and
// timeline. Doubles are written so that they read back as the same values.
nlohmann::ordered_json analysis_json(const std::string& input, const nlohmann::ordered_json& params,
                                     const AnalysisResult& result);

// A file read back: the result, the parameters it records, the input it names.
struct SavedAnalysis {
    std::string input;
    nlohmann::ordered_json parameters;
    AnalysisResult result;
};

// Reads and checks a file; on a problem, `error` says what is wrong and nothing is returned.
std::optional<SavedAnalysis> read_analysis_json(const std::string& text, std::string& error);

// Applies recorded parameters to a model (unknown names are ignored); false with `error` set
// when a value has the wrong kind.
bool apply_parameters_json(ParameterModel& m, const nlohmann::ordered_json& params, std::string& error);

// Sets one parameter from text as a user typed it ("2.5", "Cut", "true"); false with `error`
// saying why when the name is unknown or the value does not fit the parameter.
bool set_parameter_from_text(ParameterModel& m, const std::string& name, const std::string& value,
                             std::string& error);

}  // namespace brelvik::model
