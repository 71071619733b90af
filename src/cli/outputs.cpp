#include "outputs.h"

#include <QSize>
#include <QString>
#include <ostream>

#include "common/paths.h"
#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "jobs/build_job.h"
#include "model/plan_view.h"
#include "picture/timeline_picture.h"
#include "progress.h"
#include "scoring/timeline.h"
#include "stored/analysis_cache.h"

namespace brelvik::cli {

Check write_exports(const CliOptions& o, const Timeline& timeline, core::JobHost& host) {
    const core::ParameterModel& m = host.params();
    if (o.exports.empty()) return std::nullopt;
    const interchange::EditPlanResult made =
        interchange::probe_edit_plan(timeline, core::read_render_params(m));
    if (made.failure) return Refusal{"cannot export: " + i18n::tr(made.failure), 1};
    for (const std::string& path : o.exports) {
        const bool relative = m.boolean("export_relative");
        if (const Failure why = interchange::write_edit_file(made.plan, path, relative))
            return Refusal{i18n::tr(why), 1};
        for (const Failure& note : interchange::edit_notes(made.plan, path, relative))
            host.log(i18n::tr(note));
    }
    return std::nullopt;
}

// The timeline picture of an analysis, with the curves when the series are at hand (a saved
// analysis has them only while the cache remembers the recording).
Check write_timeline_picture(const CliOptions& o, const core::AnalysisResult& result,
                             const core::ParameterModel& m) {
    if (o.timeline_png.empty()) return std::nullopt;
    std::optional<Measurements> remembered;
    const Measurements* measured = &result.measured;
    if (result.measured.duration <= 0.0) {
        measured = nullptr;
        const std::string identity =
            m.boolean("use_cache")
                ? core::recording_identity(paths::given_path(m.text("input_file")))
                : std::string();
        const core::CachedSeries c = core::AnalysisCache::user().find(
            identity, m.real("audio_step"), m.integer("motion_fps"));
        if (c.complete()) {
            remembered = Measurements{result.duration,
                                      *c.audio,
                                      *c.speech,
                                      c.voice.value_or(VoiceSeries{}),
                                      *c.motion,
                                      *c.scenes,
                                      c.thumbnails.value_or(Thumbnails{}),
                                      m.real("audio_step"),
                                      m.integer("motion_fps")};
            measured = &*remembered;
        }
    }
    scoring::Plan plan = core::plan_of(result);
    core::PlanView view = core::view_settings(m);
    view.plan = &plan;
    view.measured = measured;
    if (const Failure why = picture::save_timeline_png(
            view, QSize(o.timeline_width, o.timeline_height), o.timeline_png)) {
        return Refusal{
            "cannot write the timeline picture: " + o.timeline_png + ": " + why.field("reason"), 1};
    }
    return std::nullopt;
}

// The one-line summary of --analyze-only.
void print_summary(std::ostream& out, const core::AnalysisResult& result) {
    const scoring::ClassCounts n = scoring::count_classes(result.timeline);
    out << "duration " << minutes_text(result.duration, 1) << ", " << result.timeline.size()
        << " segments (H=" << n.h << ", M=" << n.m << ", L=" << n.l
        << "), HTop%=" << result.hi_top_pct << ", MTop%=" << result.mid_top_pct
        << ", estimated output " << minutes_text(result.estimate_sec, 1) << std::endl;
}

}  // namespace brelvik::cli
