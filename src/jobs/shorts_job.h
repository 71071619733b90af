// The shorts of an analysed recording, written for either front end: the best moments picked
// from the analysis's windows, each clip cut beside the output and announced in the log.
#pragma once

#include <string>
#include <vector>

#include "job_host.h"
#include "render/shorts.h"
#include "scoring/shorts.h"
#include "stored/analysis_result.h"

namespace brelvik::core {

// Writes the clips into `folder` ("<input>_short_01_1-23-45.mp4", …) with the build's encoder
// settings from the host's parameters; their paths, best first. On a failure the clips written
// so far stay and `failure` says why; a stop ends it the same way with `failure` empty.
std::vector<std::string> write_shorts(JobHost& host, const std::string& input,
                                      const AnalysisResult& r, const scoring::ShortsRequest& want,
                                      const render::ShortPicture& picture,
                                      const std::string& folder, Failure& failure);

}  // namespace brelvik::core
