// The fast engine.
#pragma once

#include <string>

#include "build_result.h"
#include "build_settings.h"
#include "common/types.h"
#include "copy_plan.h"

namespace brelvik::render {

// The fast engine: the timeline in one tool run (a few for very long ones), copying unchanged
// pictures with `copy`.
BuildResult build_in_one_graph(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                               const JobReporter& reporter, const std::string& out,
                               const CopySource* copy);

}  // namespace brelvik::render
