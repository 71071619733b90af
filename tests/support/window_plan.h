// Hands the window a plan as if the recording in its Input field had just been analysed with the
// settings of the moment, for tests of what Build and Export do with it.
#pragma once

#include <utility>

#include "common/text.h"
#include "gui/app.h"
#include "jobs/analysis_job.h"
#include "stored/analysis_cache.h"

namespace brelvik::testing {

inline void adopt_plan(gui::App& app, Timeline timeline) {
    core::AnalysisResult r;
    r.duration = timeline.empty() ? 0.0 : timeline.back().end;
    r.timeline = std::move(timeline);
    const core::ParameterModel& m = app.params();
    r.measured.duration = r.duration;
    r.measured.audio_step = m.real("audio_step");
    r.measured.motion_fps = m.integer("motion_fps");
    r.measured.loudness_track = core::track_number(m.text("loudness_track")).value_or(0);
    r.measured.speech_track = core::track_number(m.text("speech_track")).value_or(0);
    r.measured.speech_detector = m.text("speech_detector");
    r.identity = core::recording_identity(text::trim(m.text("input_file")));
    app.keep_analysis(r);
}

}  // namespace brelvik::testing
