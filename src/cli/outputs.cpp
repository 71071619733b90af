/*
 * Turns a finished analysis into side products: editor timelines, vertical clips, a PNG picture
 * and a line of text. The functions that write files look at their own option first and return at
 * once when it is unset, so a caller can run them in a row without testing. An empty Check means
 * done or not asked for; a Refusal carries the message and the exit status, 2 for a bad region and
 * 1 for a failed write.
 */
#include "outputs.h"

#include <QSize>
#include <QString>
#include <filesystem>
#include <ostream>

#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "interchange/formats.h"
#include "jobs/build_job.h"
#include "jobs/shorts_job.h"
#include "model/plan_view.h"
#include "picture/timeline_picture.h"
#include "progress.h"
#include "scoring/timeline.h"
#include "stored/analysis_cache.h"

namespace brelvik::cli {

Check write_exports(const CliOptions& o, const Timeline& timeline, core::JobHost& host) {
    const core::ParameterModel& m = host.params();
    if (o.exports.empty()) return std::nullopt;
    // One plan serves every requested path, so all formats describe the same edit. A failure at a
    // later path leaves the files already written in place.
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

Check write_shorts(const CliOptions& o, const std::string& input, const core::AnalysisResult& r,
                   core::JobHost& host) {
    if (o.shorts <= 0) return std::nullopt;
    render::ShortPicture pic;
    render::layout_of(o.shorts_layout, pic.layout);
    pic.width = o.shorts_width;
    pic.height = o.shorts_height;
    if (o.shorts_region) {
        double v[4] = {};
        std::string_view rest = *o.shorts_region;
        // Each pass cuts one number off the front. The first three need a comma behind them and
        // the fourth must have none: "0.1,0.2,0.3" is refused at k = 2, a fifth number at k = 3.
        for (int k = 0; k < 4; ++k) {
            const size_t comma = rest.find(',');
            const auto x = text::parse_double(rest.substr(0, comma));
            if (!x || *x < 0.0 || *x > 1.0 || (k < 3) == (comma == std::string_view::npos))
                return Refusal{"--shorts-region takes X,Y,W,H as fractions from 0 to 1 (\"" +
                                   *o.shorts_region + "\")",
                               2};
            v[k] = *x;
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
        pic.region = {v[0], v[1], v[2], v[3]};
        // Numbers that pass one by one can still overrun together: x 0.6 with width 0.5 ends at
        // 1.1.
        if (!render::region_inside(pic.region))
            return Refusal{
                "--shorts-region must lie inside the picture (\"" + *o.shorts_region + "\")", 2};
    }
    // run_one puts the output path into this parameter before the call; when it is blank, the
    // clips go to the input's folder.
    const std::string output = text::trim(host.params().text("output_file"));
    const std::string folder =
        paths::utf8(paths::fs_path(output.empty() ? input : output).parent_path());
    Failure why;
    core::write_shorts(host, input, r, {o.shorts, o.shorts_shortest, o.shorts_longest}, pic, folder,
                       why);
    if (why) return Refusal{i18n::tr(why), 1};
    return std::nullopt;
}

// The timeline picture of an analysis, with the curves when the series are at hand (a saved
// analysis has them only while the cache remembers the recording).
Check write_timeline_picture(const CliOptions& o, const core::AnalysisResult& result,
                             const core::ParameterModel& m) {
    if (o.timeline_png.empty()) return std::nullopt;
    // Declared out here because measured may point into it until the picture is saved.
    std::optional<Measurements> remembered;
    const Measurements* measured = &result.measured;
    // Zero duration marks a result without series of its own. If the cache has no complete set
    // either, measured stays null.
    if (result.measured.duration <= 0.0) {
        measured = nullptr;
        const std::string identity =
            m.boolean("use_cache")
                ? core::recording_identity(paths::given_path(m.text("input_file")))
                : std::string();
        // The step and frame rate are part of the lookup and go into Measurements below, so the
        // series stay paired with their rates.
        const core::CachedSeries c = core::AnalysisCache::user().find(
            identity, m.real("audio_step"), m.integer("motion_fps"));
        if (c.complete()) {
            // Voice and thumbnails may be absent and become empty values; the other four are
            // dereferenced, so complete() has to come first.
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
    // The view holds a pointer, so plan must outlive the drawing call.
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
