/*
 * Takes one recording from the options to a finished video, or to an earlier stop such as a track
 * list or an analysis alone. Files, parameters and marks are checked before anything is measured
 * or built, and the first Refusal ends the run with its code. The timeline comes from a saved
 * analysis or a fresh one and reaches the build through the host. Results go to out, errors and
 * progress to err.
 */
#include "run.h"

#include <iostream>

#include "checks.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/version.h"
#include "i18n/catalogue.h"
#include "jobs/analysis_job.h"
#include "jobs/build_job.h"
#include "jobs/preflight.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "outputs.h"
#include "progress.h"
#include "stored/analysis_file.h"

namespace brelvik::cli {
namespace {

constexpr const char* kVersion = brelvik::VERSION;

// The analysis, its file when asked for, and its summary with --analyze-only.
Check analyse(const CliOptions& o, const std::string& input, CliHost& host,
              ProgressDisplay& progress, std::ostream& out) {
    // Taken before the worker runs, so the file records the parameters the analysis started from.
    nlohmann::ordered_json used = core::parameters_json(host.params());
    const std::optional<core::AnalysisResult> result = core::_analyze_worker(host).result;
    progress.clear();
    // The empty message makes run_one return 1 without printing a line of its own.
    if (!result) return Refusal{"", 1};
    // Only the copy meant for the file loses its chat entries; the host's parameters stay as they
    // are.
    if (result->measured.chat.empty()) core::drop_chat_parameters(used);
    if (!o.analysis_json.empty()) {
        // A path that is not UTF-8 is written with its odd bytes replaced.
        const std::string text =
            core::analysis_json(input, used, *result)
                .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
            "\n";
        // Written before the picture, exports and clips, so a refusal from one of those does not
        // cost the measured analysis.
        if (const Failure why = media::write_whole_file(o.analysis_json, text)) {
            return Refusal{
                "cannot write the analysis file: " + o.analysis_json + ": " + why.field("reason"),
                1};
        }
    }
    if (const Check c = write_timeline_picture(o, *result, host.params())) return c;
    if (const Check c = write_exports(o, result->timeline, host)) return c;
    if (const Check c = write_shorts(o, input, *result, host)) return c;
    // Comes last, so a summary on out means that the requested files were written.
    if (o.analyze_only) print_summary(out, *result);
    return std::nullopt;
}

// One line per audio track: "1: 2 channels, eng, \"Game\"".
int list_tracks(const std::string& input, std::ostream& out, std::ostream& err) {
    // --list-tracks leaves run_one before check_files, so the tools and the input are checked
    // here.
    if (!media::path_exists(media::FFMPEG) || !media::path_exists(media::FFPROBE)) {
        err << "brelvik-cli: " << i18n::tr("err_missing_ffmpeg") << std::endl;
        return 1;
    }
    if (!paths::is_file(input)) {
        err << "brelvik-cli: the input does not exist or is not a file: " << input << std::endl;
        return 1;
    }
    const media::StreamTiming streams = media::probe_stream_timing(input);
    // Only a file with neither kind of stream is refused. A silent video passes, gets the notice
    // below and still ends with 0.
    if (streams.audio_streams == 0 && streams.video_streams == 0) {
        err << "brelvik-cli: " << input << " is not a recording ffprobe can read" << std::endl;
        return 1;
    }
    const std::vector<media::AudioTrack> tracks = media::probe_audio_tracks(input);
    if (tracks.empty()) err << "brelvik-cli: " << input << " has no audio tracks" << std::endl;
    for (const media::AudioTrack& t : tracks) {
        out << t.number << ": " << t.channels << (t.channels == 1 ? " channel" : " channels");
        if (!t.language.empty()) out << ", " << t.language;
        if (!t.title.empty()) out << ", \"" << t.title << "\"";
        out << "\n";
    }
    out << std::flush;
    return 0;
}

}  // namespace

int run_one(const CliOptions& o, std::ostream& out, std::ostream& err, bool progress_bar) {
    auto fail = [&](const Refusal& r) {
        if (!r.message.empty()) err << "brelvik-cli: " << r.message << std::endl;
        return r.code;
    };
    // Answered before the input is looked at, so neither option needs one; with both given, help
    // wins.
    if (o.help || o.version) {
        out << (o.help ? usage_text() : "brelvik-cli " + std::string(kVersion) + "\n")
            << std::flush;
        return 0;
    }
    const std::string input = paths::given_path(o.input);
    if (o.list_tracks) return list_tracks(input, out, err);
    // Stays empty with --analyze-only, which later keeps output_file from being set.
    const std::string output =
        o.analyze_only ? ""
                       : render::output_path_for(o.output.empty() ? paths::default_output_for(input)
                                                                  : o.output);
    if (const Check c = check_files(o, input, output)) return fail(*c);
    core::ParameterModel m;
    std::optional<core::SavedAnalysis> saved;
    // Fills m and, for a saved analysis, saved. The marks and the music path below depend on it,
    // so it must run before them.
    if (const Check c = form_parameters(o, input, m, saved)) return fail(*c);
    if (const Check c = take_marks(o, input, m, saved)) return fail(*c);
    const std::string music = text::trim(m.text("music_path"));
    if (const Check c = refuse_picture_path(o, input, output, music)) return fail(*c);
    if (const Check c = refuse_early(o, input, output, music)) return fail(*c);
    // A saved analysis is not measured again, so its tracks need no check.
    if (!saved) {
        if (const auto missing = core::check_tracks(m, input))
            return fail(Refusal{i18n::tr(*missing), 2});
    }
    // Must precede the writers below: write_shorts derives its folder from this parameter.
    if (!output.empty()) m.set_text("output_file", output);

    ProgressDisplay progress(err, progress_bar, o.quiet, o.progress_label);
    CliHost host(m, err, progress);
    if (saved) {
        if (const Check c = write_timeline_picture(o, saved->result, m)) return fail(*c);
        if (const Check c = write_exports(o, saved->result.timeline, host)) return fail(*c);
        if (const Check c = write_shorts(o, input, saved->result, host)) return fail(*c);
        // The build asks the host for its timeline, and no analysis runs on this path to supply
        // one.
        host.store_timeline(saved->result.timeline);
    } else if (const Check c = analyse(o, input, host, progress, out)) {
        return fail(*c);
    } else if (o.analyze_only) {
        return 0;
    }
    // The time left is worked out from the elapsed time, so analysis time must not count. At 25%
    // after 10 s of building it shows 30 s; with 60 s of analysis included it would show 210 s.
    progress.restart();
    const render::BuildResult built = core::_build_worker(host);
    progress.clear();
    if (!built.ok()) return 1;
    // Read from the finished file; if that yields no length, the path is printed alone and the run
    // still succeeds.
    const auto length = media::ffprobe_duration(output);
    out << output;
    if (length) out << "  (" << minutes_text(*length, 1) << ")";
    out << std::endl;
    return 0;
}

}  // namespace brelvik::cli
