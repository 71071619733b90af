// The analysis as a JSON file: what the analysis used and produced, so that a build can start
// from it later without analysing again.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "analysis_result.h"
#include "model/parameters.h"
#include "model/settable.h"

namespace brelvik::core {

// The parameters as JSON values (integers as whole numbers), plus "speech_sens".
nlohmann::ordered_json parameters_json(const ParameterModel& m);

// Takes the chat's settings out of such parameters: an analysis without a chat log writes none.
void drop_chat_parameters(nlohmann::ordered_json& params);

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

// What makes a read timeline unfit to build from a recording of `duration` seconds whose
// shortest sensible segment lasts `shortest` seconds (a frame): segments shorter than that, more
// segments than the recording can hold. Empty when it is fit (order, contiguity and the bounds
// are checked when it is read).
std::string timeline_problem(const Timeline& timeline, double duration, double shortest);

}  // namespace brelvik::core
