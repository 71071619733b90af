// The build job: the parameters read once, the build, and its result shown. Shared by the
// window and the command line.
#pragma once

#include "job_host.h"
#include "render/export.h"

namespace brelvik::core {

// The render parameters as the build job reads them from the model (paths trimmed, the audio
// bit rate exactly as entered).
render::RenderParams read_render_params(const ParameterModel& m);

// Runs the whole build on the calling (worker) thread, logs its ending ("Output: …" or
// "[ERR] …") and returns its result pair; the front end shows the status. Failures outside the
// result pair are reported the same way, with a message that says what failed.
render::BuildResult _build_worker(JobHost& host);

}  // namespace brelvik::core
