/*
 * Builds the output from the last stored timeline and reports how that ended. The parameters are
 * copied out of the model in one go before the build starts, so later edits do not reach a running
 * build. Progress and messages flow back through a reporter whose message keys are translated
 * here. The build and the logging of its ending are guarded separately, so trouble with the log
 * cannot lose the result.
 */
#include "build_job.h"

#include <exception>

#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "model/plan_settings.h"

namespace brelvik::core {

render::RenderParams read_render_params(const ParameterModel& m) {
    render::RenderParams p;
    p.input_path = paths::given_path(m.text("input_file"));
    p.speeds = class_speeds(m);
    p.audio_m_mode = scoring::audio_mode_of(m.text("audio_mid_mode"));
    p.audio_l_mode = scoring::audio_mode_of(m.text("audio_low_mode"));
    p.music_path = text::trim(m.text("music_path"));
    p.music_fade_in = m.real("music_fade_in");
    p.music_fade_out = m.real("music_fade_out");
    p.music_volume = m.real("music_volume");
    p.preset = m.text("preset_enc");
    p.encoder = m.text("encoder");
    p.crf = m.integer("crf");
    p.ab = m.text("ab");
    p.fast = m.boolean("fast_mode");
    p.keep_tracks = m.boolean("keep_tracks");
    p.copy = m.boolean("copy_unchanged");
    p.chapters = m.boolean("chapters");
    p.chapter_list = m.boolean("chapters_txt");
    return p;
}

render::BuildResult _build_worker(JobHost& host) {
    // Starts as a failure without words, so that it holds a valid ending before the export has
    // assigned one.
    render::BuildResult result = render::BuildResult::failed(Failure{});
    try {
        struct Start {
            render::RenderParams params;
            std::string out;
        };
        // Parameters and output path are taken in a single hop and therefore match each other.
        const Start start = host.read([](ParameterModel& m) {
            return Start{read_render_params(m), text::trim(m.text("output_file"))};
        });
        const Timeline timeline = host.timeline_for_build();
        if (start.params.fast) host.log(i18n::tr("log_fast_build"));
        JobReporter reporter = host.reporter();
        // The export names a message by key and fields; this turns them into a translated log
        // line. It captures host by reference, which holds because the export runs within this
        // call.
        reporter.message = [&host](const std::string& key, const auto& fields) {
            i18n::Fields filled;
            for (const auto& [name, value] : fields) filled.emplace_back(name, value);
            host.log(i18n::tr(key, filled));
        };
        reporter.words = [](const Failure& f) { return i18n::tr(f); };
        result = render::export_smart(start.params.input_path, timeline, start.out, start.params,
                                      reporter);
    } catch (const std::exception& e) {
        result = render::BuildResult::said(e.what());
    } catch (...) {
        // Nothing is known about this exception, so the Failure stays empty and is worded as
        // "unknown" below.
        result = render::BuildResult::failed(Failure{});
    }
    // Whatever is thrown while reporting is swallowed here, so the caller still receives the
    // build's own result.
    try {
        if (result.ok()) {
            host.progress(1.0);
            const std::string shown =
                host.read([](ParameterModel& m) { return text::trim(m.text("output_file")); });
            host.log(i18n::tr("log_output", {{"path", shown}}));
        } else if (result.was_stopped()) {
            host.log(i18n::tr("log_stopped"));
        } else {
            const std::string why = i18n::tr(result.failure);
            // An empty translation would leave the log line without a reason, hence the fallback
            // word.
            host.log(
                i18n::tr("log_err_unknown", {{"msg", why.empty() ? std::string("unknown") : why}}));
        }
    } catch (...) {
    }
    return result;
}

}  // namespace brelvik::core
