// The whole build: its facts, its engine, and how it ended.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "build_result.h"
#include "commands.h"
#include "common/types.h"
#include "segment_render.h"

namespace brelvik::render {

// The facts of one build, settled before the first segment: one probe of the source, the
// frame rate, whether music is usable and heard, and the audio format every clip needs.
BuildFacts settle_facts(const Timeline& timeline, const RenderParams& p,
                        const std::string& temp_dir);

// Why a speed factor cannot be used (none when it can): zero, negative, not finite.
Failure invalid_speed(const std::vector<Segment>& timeline, const RenderParams& p);

// The ways a build is made, chosen once per build:
// - Clips: every kept part encoded into a clip of its own, the clips joined by one more encode
//   (the standard mode);
// - ClipsJoinedByCopy: fast mode part by part, two encodes at once, the clips' pictures joined as
//   they are (fast mode with its one run turned off, or on a recording whose frame rate is
//   unknown, which the one run needs to cut on the frame grid);
// - OneGraph: fast mode in one run over the recording.
enum class Engine { Clips, ClipsJoinedByCopy, OneGraph };

struct EngineChoice {
    Engine engine = Engine::Clips;
    bool copy = false;          // the one run copies unchanged pictures where the stream allows
    bool rate_unknown = false;  // the one run was asked for, but the frame rate is unknown
};

// The engine for the build's settings and the recording's facts.
EngineChoice choose_engine(const RenderParams& p, const BuildFacts& f);

// Renders every segment into a scratch folder "smart_…" (removed on every way out), joins the
// clips into a temporary file beside the output, renames it over the output only when the join
// succeeded, and returns how it ended. On any other ending the output path is untouched and
// the folders the build made for it are removed again. Failures outside that record (no
// scratch folder, a tool that cannot start, an unwritable list) throw std::runtime_error.
BuildResult export_smart(const std::string& input_path, const Timeline& timeline,
                         const std::string& out_path, const RenderParams& params,
                         const JobReporter& reporter);

}  // namespace brelvik::render
