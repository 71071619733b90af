// The analysis as a JSON file: what the analysis used and produced, so that a build can start
// from it later without analysing again.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis_job.h"
#include "parameters.h"

namespace brelvik::core {

// Names of the parameters a front end may set, in the order they are listed to the user.
const std::vector<std::string>& settable_parameters();

// The parameters as JSON values (integers as whole numbers), plus "speech_sens".
nlohmann::ordered_json parameters_json(const ParameterModel& m);

// What identifies the recording besides its duration: its size in bytes and its modification
// time (UTC, ISO 8601). Moving or renaming the file changes neither.
struct InputIdentity {
    std::optional<long long> size;
    std::string modified;
};
InputIdentity input_identity(const std::string& path);

// The whole file: version 1, input, its size and modification time, duration, the audio tracks
// (only when there are several), parameters, the H/M pair, estimate, windows and timeline. Doubles
// are written so that they read back as the same values.
nlohmann::ordered_json analysis_json(const std::string& input, const nlohmann::ordered_json& params,
                                     const AnalysisResult& result);

// A file read back: the result, the parameters it records, the input it names.
struct SavedAnalysis {
    std::string input;
    InputIdentity identity;  // empty in files written before it was recorded
    nlohmann::ordered_json parameters;
    AnalysisResult result;
};

// Why a saved analysis does not belong to the recording at `input` ("" when it does): a probed
// duration more than 0.05 s apart, or a different size where the file records one. A file that
// was only moved or renamed still belongs.
std::string analysis_mismatch(const SavedAnalysis& saved, const std::string& input);

// Reads and checks a file; on a problem, `error` says what is wrong and nothing is returned.
std::optional<SavedAnalysis> read_analysis_json(const std::string& text, std::string& error);

// Applies recorded parameters to a model (unknown names are ignored); false with `error` set
// when a value has the wrong kind.
bool apply_parameters_json(ParameterModel& m, const nlohmann::ordered_json& params,
                           std::string& error);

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

// What makes a read timeline unfit to build from a recording of `duration` seconds whose
// shortest sensible segment lasts `shortest` seconds (a frame): segments shorter than that, more
// segments than the recording can hold. Empty when it is fit (order, contiguity and the bounds
// are checked when it is read).
std::string timeline_problem(const Timeline& timeline, double duration, double shortest);

}  // namespace brelvik::core
