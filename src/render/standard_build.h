// The standard engine.
#pragma once

#include <string>

#include "build_result.h"
#include "build_settings.h"
#include "common/types.h"

namespace brelvik::render {

// The standard engine: every kept part encoded into a clip of its own (two at once in fast
// mode), the clips joined into `out` (by stream copy in fast mode).
BuildResult build_in_clips(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                           const JobReporter& reporter, const std::string& out);

}  // namespace brelvik::render
