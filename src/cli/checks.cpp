#include "checks.h"

#include <QString>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "analysis/chat_log.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "i18n/catalogue.h"
#include "jobs/preflight.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "model/basic_mode.h"
#include "scoring/marks.h"

namespace brelvik::cli {

bool read_text_file(const std::string& path, std::string& out) {
    std::ifstream f(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

// The tools, the input and the music exist; the output has a name.
Check check_files(const CliOptions& o, const std::string& input, const std::string& output) {
    if (!media::path_exists(media::FFMPEG) || !media::path_exists(media::FFPROBE)) {
        return Refusal{i18n::tr("err_missing_ffmpeg"), 1};
    }
    if (!paths::is_file(input)) {
        return Refusal{"the input does not exist or is not a file: " + input, 1};
    }
    if (o.music && !o.music->empty() && !media::path_exists(text::trim(*o.music))) {
        return Refusal{"the music file does not exist: " + *o.music, 1};
    }
    if (o.chat) {
        // Its kind and its lines now; its times against the recording once its length is read.
        analysis::ChatLog log;
        if (const Failure why = analysis::read_chat_log(text::trim(*o.chat), log))
            return Refusal{i18n::tr(why), 1};
    }
    if (!o.analyze_only && output.empty())
        return Refusal{"cannot write the output: " + o.output, 1};
    return std::nullopt;
}

// What makes a saved timeline unfit for the recording (whose length the caller has already
// matched): segments shorter than one of its frames (at most 0.2 s), or more of them than it
// can hold.
std::string saved_timeline_problem(const core::SavedAnalysis& saved, const std::string& input) {
    const media::StreamTiming timing = media::probe_stream_timing(input);
    const double frame = timing.rate_num > 0 && timing.rate_den > 0
                             ? static_cast<double>(timing.rate_den) / timing.rate_num
                             : 0.04;
    return core::timeline_problem(saved.result.timeline, saved.result.duration,
                                  std::min(frame, 0.2));
}

// The parameters as the window forms them: defaults, the preset with the Basic mapping at the
// level and mute switch (or those of a saved analysis), then --music and every --set in order.
Check form_parameters(const CliOptions& o, const std::string& input, core::ParameterModel& m,
                      std::optional<core::SavedAnalysis>& saved) {
    m.set_text("input_file", input);
    if (!o.from_analysis.empty()) {
        std::string text, why;
        if (!read_text_file(o.from_analysis, text))
            return Refusal{"cannot read " + o.from_analysis, 1};
        saved = core::read_analysis_json(text, why);
        if (!saved || !core::apply_parameters_json(m, saved->parameters, why)) {
            return Refusal{"analysis file " + o.from_analysis + ": " + why, 1};
        }
        if (const std::string other = core::analysis_mismatch(*saved, input); !other.empty()) {
            return Refusal{
                "analysis file " + o.from_analysis + " belongs to another recording: " + other, 1};
        }
        if (const std::string unfit = saved_timeline_problem(*saved, input); !unfit.empty())
            return Refusal{"analysis file " + o.from_analysis + ": " + unfit, 1};
    } else {
        if (o.preset) m.set_text("preset", *o.preset);
        if (o.level) m.set_number("basic_action_level", *o.level);
        m.set_bool("basic_mute_ff", o.mute);
        std::optional<core::Baseline> baseline;
        core::apply_preset(m, [&] {
            baseline = core::_capture_baseline(m);
            core::_apply_basic_mapping(m, baseline, i18n::current_lang());
        });
    }
    if (o.music) m.set_text("music_path", text::trim(*o.music));
    if (o.chat) m.set_text("chat_file", text::trim(*o.chat));
    m.set_bool("fast_mode", !o.standard);
    m.set_bool("copy_unchanged", !o.no_copy);
    m.set_bool("use_cache", !o.no_cache);
    if (o.loudness_track) m.set_text("loudness_track", *o.loudness_track);
    if (o.speech_track) m.set_text("speech_track", *o.speech_track);
    if (o.speech_detector) m.set_text("speech_detector", *o.speech_detector);
    if (o.encoder) m.set_text("encoder", *o.encoder);
    if (o.keep_tracks) m.set_bool("keep_tracks", true);
    if (o.export_relative) m.set_bool("export_relative", true);
    m.set_bool("chapters", o.chapters);
    m.set_bool("chapters_txt", o.chapters_txt);
    for (const auto& [name, value] : o.sets) {
        std::string why;
        if (!core::set_parameter_from_text(m, name, value, why)) return Refusal{why, 2};
    }
    return std::nullopt;
}

Check take_marks(const CliOptions& o, const std::string& input, core::ParameterModel& m,
                 std::optional<core::SavedAnalysis>& saved) {
    Marks marks = saved ? saved->result.marks : Marks{};
    if (o.marks.empty()) {
        m.set_marks(marks);
        return std::nullopt;
    }
    const double duration =
        saved ? saved->result.duration : media::ffprobe_duration(input).value_or(0.0);
    for (const Mark& mark : o.marks) {
        if (mark.end > duration + 1e-6) {
            return Refusal{std::string("--") + mark_name(mark.kind) + " " +
                               fmt::shortest(mark.start) + "-" + fmt::shortest(mark.end) +
                               " reaches past the end of the recording (" +
                               fmt::fixed(duration, 3) + " s)",
                           2};
        }
    }
    // An end a rounding past the recording's is its end.
    for (Mark mark : o.marks) {
        mark.end = std::min(mark.end, duration);
        marks.push_back(mark);
    }
    m.set_marks(marks);
    if (saved) {
        saved->result.timeline =
            scoring::apply_marks(saved->result.timeline, o.marks, saved->result.duration,
                                 scoring::shortest_marked(saved->result.measured.rate_num,
                                                          saved->result.measured.rate_den));
        saved->result.marks = marks;
    }
    return std::nullopt;
}

// Everything that would lose a file or fail only after the analysis is refused now.
Check refuse_early(const CliOptions& o, const std::string& input, const std::string& output,
                   const std::string& music) {
    if (const auto refused = core::check_build_paths(input, output, music))
        return Refusal{i18n::tr(*refused), 2};
    if (!o.analysis_json.empty() && paths::same_file(o.analysis_json, input)) {
        return Refusal{"--analysis-json names the input video; choose another path", 2};
    }
    if (!o.analysis_json.empty() && paths::same_file(o.analysis_json, output)) {
        return Refusal{"--analysis-json names the output file; choose another path", 2};
    }
    if (const auto refused = core::check_build_files(input, output, music))
        return Refusal{i18n::tr(*refused), 1};
    std::vector<std::pair<std::string, const char*>> written = {
        {o.analysis_json, "the analysis file"}, {o.timeline_png, "the timeline picture"}};
    for (const std::string& e : o.exports) written.emplace_back(e, "the editor export");
    for (const auto& [path, what] : written) {
        if (path.empty()) continue;
        const media::PartialFile trial(path);
        if (trial.path().empty())
            return Refusal{std::string("cannot write ") + what + ": " + path + ": " + trial.error(),
                           1};
    }
    return std::nullopt;
}

// No file the run writes is one it reads or another it writes: the picture and the editor exports
// name none of the other files, and the analysis file and the output name none of those read.
Check refuse_picture_path(const CliOptions& o, const std::string& input, const std::string& output,
                          const std::string& music) {
    if (!o.analysis_json.empty() && !o.from_analysis.empty()) {
        return Refusal{
            "--analysis-json cannot be used with --from-analysis (the analysis is "
            "read, not made); drop one of them",
            2};
    }
    // (The output onto the input or the music has a message of its own, further on.)
    for (const auto& [written, other, what] :
         {std::tuple{o.analysis_json, music, "--analysis-json names the music file"},
          std::tuple{output, o.from_analysis, "the output names the analysis file read"}}) {
        if (!written.empty() && paths::same_file(written, other))
            return Refusal{std::string(what) + "; choose another path", 2};
    }
    std::vector<std::pair<std::string, std::string>> ours;
    if (!o.timeline_png.empty()) ours.emplace_back(o.timeline_png, "--timeline-png");
    for (const std::string& e : o.exports) ours.emplace_back(e, "--export " + e);
    std::vector<std::pair<std::string, std::string>> others = {
        {input, "the input video"},
        {output, "the output file"},
        {music, "the music file"},
        {o.analysis_json, "the analysis file"},
        {o.from_analysis, "the analysis file"}};
    for (size_t i = 0; i < ours.size(); ++i) {
        for (const auto& [other, what] : others) {
            if (paths::same_file(ours[i].first, other))
                return Refusal{ours[i].second + " names " + what + "; choose another path", 2};
        }
        others.emplace_back(ours[i].first, "another file of this run (" + ours[i].first + ")");
    }
    return std::nullopt;
}

}  // namespace brelvik::cli
