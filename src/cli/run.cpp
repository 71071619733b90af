#include "run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "common/version.h"
#include "core/analysis_cache.h"
#include "core/analysis_file.h"
#include "core/analysis_job.h"
#include "core/basic_mode.h"
#include "core/build_job.h"
#include "interchange/formats.h"
#include "core/plan_view.h"
#include "core/preflight.h"
#include "i18n/catalogue.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "picture/timeline_picture.h"
#include "platform/platform.h"
#include "scoring/timeline.h"

namespace brelvik::cli {
namespace {

constexpr const char* kVersion = brelvik::VERSION;

// Set by the interruption handler before it ends the running tool.
std::atomic<bool> g_interrupted{false};

// Seconds as "m:ss", or "m:ss.d" with one decimal.
std::string minutes_text(double seconds, int decimals) {
    const long long scale = decimals > 0 ? 10 : 1;
    const long long units = static_cast<long long>(seconds * static_cast<double>(scale) + 0.5);
    const long long per_minute = 60 * scale;
    const double s = static_cast<double>(units % per_minute) / static_cast<double>(scale);
    return std::to_string(units / per_minute) + ":" + (s < 10 ? "0" : "") +
           fmt::fixed(s, decimals > 0 ? 1 : 0);
}

std::string clock_text(double seconds) {
    return minutes_text(seconds, 0);
}

// Progress on standard error with the elapsed time and an estimate of the time left: a bar
// redrawn in place on a terminal, else one line per change.
class ProgressDisplay {
  public:
    using Clock = std::chrono::steady_clock;
    ProgressDisplay(std::ostream& err, bool bar, bool quiet, std::string label = {})
        : m_err(err), m_bar(bar), m_quiet(quiet), m_label(std::move(label)) {}

    void set(double fraction) {
        if (m_quiet) return;
        const double f = clamp(fraction, 0.0, 1.0);
        const int pct = static_cast<int>(f * 100.0 + 0.5);
        if (pct == m_last) return;
        m_last = pct;
        const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
        std::string times = clock_text(elapsed) + " elapsed";
        if (f >= 0.02 && f < 1.0) times += ", ~" + clock_text(elapsed * (1.0 - f) / f) + " left";
        if (m_bar) {
            constexpr int kWidth = 30;
            const int filled = pct * kWidth / 100;
            m_err << "\r" << m_label << "[" << std::string(static_cast<size_t>(filled), '#')
                  << std::string(static_cast<size_t>(kWidth - filled), '-') << "] " << pct << "%  "
                  << times << "   " << std::flush;
            m_drawn = true;
        } else {
            m_err << m_label << pct << "%  (" << times << ")" << std::endl;
        }
    }
    // Clears the bar so that a log line starts on a clean line.
    void clear() {
        if (m_drawn) {
            m_err << "\r" << std::string(72 + m_label.size(), ' ') << "\r" << std::flush;
            m_drawn = false;
            m_last = -1;
        }
    }
    // A new phase (analysis, build): the clock starts again.
    void restart() {
        m_last = -1;
        m_start = Clock::now();
    }

  private:
    std::ostream& m_err;
    bool m_bar;
    bool m_quiet;
    std::string m_label;
    bool m_drawn = false;
    int m_last = -1;
    Clock::time_point m_start = Clock::now();
};

// The command line's side of the jobs: everything runs on this thread, nothing waits.
class CliHost : public core::JobHost {
  public:
    CliHost(core::ParameterModel& m, std::ostream& err, ProgressDisplay& progress)
        : m_params(m), m_err(err), m_progress(progress) {}

    void on_ui(const std::function<void()>& f) override { f(); }
    core::ParameterModel& params() override { return m_params; }
    JobReporter reporter() override {
        JobReporter r;
        r.log = [this](const std::string& line) {
            m_progress.clear();
            m_err << line << std::endl;
        };
        r.progress = [this](double fraction) { m_progress.set(fraction); };
        return r;
    }
    void store_timeline(const Timeline& timeline) override { m_timeline = timeline; }
    Timeline timeline_for_build() override { return m_timeline; }

  private:
    core::ParameterModel& m_params;
    std::ostream& m_err;
    ProgressDisplay& m_progress;
    Timeline m_timeline;
};

bool read_text_file(const std::string& path, std::string& out) {
    std::ifstream f(std::filesystem::path(std::u8string(path.begin(), path.end())),
                    std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    return true;
}

// Why the run cannot go on: the one line to print and the exit status.
struct Refusal {
    std::string message;
    int code;
};
using Check = std::optional<Refusal>;

// The tools, the input and the music exist; the output has a name.
Check check_files(const CliOptions& o, const std::string& input, const std::string& output) {
    if (!media::path_exists(media::FFMPEG) || !media::path_exists(media::FFPROBE)) {
        return Refusal{i18n::tr("err_missing_ffmpeg"), 1};
    }
    if (!QFileInfo(QString::fromStdString(input)).isFile()) {
        return Refusal{"the input does not exist or is not a file: " + input, 1};
    }
    if (o.music && !o.music->empty() && !media::path_exists(text::trim(*o.music))) {
        return Refusal{"the music file does not exist: " + *o.music, 1};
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
        m.set_text("preset", o.preset.value_or("CoD"));
        m.set_number("basic_action_level", o.level.value_or(3));
        m.set_bool("basic_mute_ff", o.mute);
        std::optional<core::Baseline> baseline;
        core::apply_preset(m, [&] {
            baseline = core::_capture_baseline(m);
            core::_apply_basic_mapping(m, baseline, i18n::current_lang());
        });
    }
    if (o.music) m.set_text("music_path", text::trim(*o.music));
    m.set_bool("fast_mode", o.fast);
    m.set_bool("use_cache", !o.no_cache);
    if (o.loudness_track) m.set_text("loudness_track", *o.loudness_track);
    if (o.speech_track) m.set_text("speech_track", *o.speech_track);
    if (o.keep_tracks) m.set_bool("keep_tracks", true);
    for (const auto& [name, value] : o.sets) {
        std::string why;
        if (!core::set_parameter_from_text(m, name, value, why)) return Refusal{why, 2};
    }
    return std::nullopt;
}

// Everything that would lose a file or fail only after the analysis is refused now.
Check refuse_early(const CliOptions& o, const std::string& input, const std::string& output,
                   const std::string& music) {
    if (!output.empty()) {
        if (const auto refused = core::check_output_target(input, output, music))
            return Refusal{refused->text(), 2};
    }
    if (!o.analysis_json.empty() && paths::same_file(o.analysis_json, input)) {
        return Refusal{"--analysis-json names the input video; choose another path", 2};
    }
    if (!o.analysis_json.empty() && paths::same_file(o.analysis_json, output)) {
        return Refusal{"--analysis-json names the output file; choose another path", 2};
    }
    if (const auto refused = core::check_media(input, music)) return Refusal{refused->text(), 1};
    if (const auto refused = core::check_scratch_folder()) return Refusal{refused->text(), 1};
    if (!output.empty()) {
        if (const auto refused = core::check_output_writable(output))
            return Refusal{refused->text(), 1};
    }
    std::vector<std::pair<std::string, const char*>> written = {
        {o.analysis_json, "the analysis file"}, {o.timeline_png, "the timeline picture"}};
    for (const std::string& e : o.exports) written.emplace_back(e, "the editor export");
    for (const auto& [path, what] : written) {
        if (path.empty()) continue;
        QSaveFile trial(QString::fromStdString(path));
        const bool writable = trial.open(QIODevice::WriteOnly);
        trial.cancelWriting();
        if (!writable) {
            return Refusal{std::string("cannot write ") + what + ": " + path + ": " +
                               trial.errorString().toStdString(),
                           1};
        }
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

// The editor exports of the timeline, with the build's settings.
Check write_exports(const CliOptions& o, const Timeline& timeline, const core::ParameterModel& m) {
    if (o.exports.empty()) return std::nullopt;
    const interchange::EditPlanResult made = interchange::probe_edit_plan(timeline, core::read_render_params(m));
    if (!made.error.empty()) return Refusal{"cannot export: " + made.error, 1};
    for (const std::string& path : o.exports) {
        if (const std::string why = interchange::write_edit_file(made.plan, path); !why.empty())
            return Refusal{why, 1};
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
            identity, m.real("audio_step"), m.integer("motion_fps"), m.real("scene_thresh"));
        if (c.complete()) {
            remembered = Measurements{result.duration,
                                      *c.audio,
                                      *c.speech,
                                      *c.motion,
                                      *c.cuts,
                                      m.real("audio_step"),
                                      m.integer("motion_fps"),
                                      m.real("scene_thresh")};
            measured = &*remembered;
        }
    }
    scoring::Plan plan = core::plan_of(result);
    core::PlanView view = core::view_settings(m);
    view.plan = &plan;
    view.measured = measured;
    QString why;
    if (!picture::save_timeline_png(view, QSize(o.timeline_width, o.timeline_height),
                                    QString::fromStdString(o.timeline_png), &why)) {
        return Refusal{
            "cannot write the timeline picture: " + o.timeline_png + ": " + why.toStdString(), 1};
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

// The analysis, its file when asked for, and its summary with --analyze-only.
Check analyse(const CliOptions& o, const std::string& input, CliHost& host,
              ProgressDisplay& progress, std::ostream& out) {
    const nlohmann::ordered_json used = core::parameters_json(host.params());
    const std::optional<core::AnalysisResult> result = core::_analyze_worker(host).result;
    progress.clear();
    if (!result) return Refusal{"", 1};
    if (!o.analysis_json.empty()) {
        const std::string text = core::analysis_json(input, used, *result).dump(2) + "\n";
        if (const std::string why = media::write_whole_file(o.analysis_json, text); !why.empty()) {
            return Refusal{"cannot write the analysis file: " + o.analysis_json + ": " + why, 1};
        }
    }
    if (const Check c = write_timeline_picture(o, *result, host.params())) return c;
    if (const Check c = write_exports(o, result->timeline, host.params())) return c;
    if (o.analyze_only) print_summary(out, *result);
    return std::nullopt;
}

}  // namespace

namespace {

// The video files of a folder by extension (any letter case), sorted by path; outputs of an
// earlier run ("…_smart.mp4") are left out.
std::vector<std::string> videos_in(const std::filesystem::path& folder, bool recursive) {
    static const std::set<std::string> kinds = {".mp4", ".mkv", ".mov", ".webm",
                                                ".m4v", ".avi", ".flv", ".ts"};
    std::vector<std::string> found;
    auto take = [&](const std::filesystem::directory_entry& e) {
        std::error_code bad;  // a link that loops or leads nowhere is no video
        if (!e.is_regular_file(bad) || bad) return;
        const std::string stem = paths::utf8(e.path().stem());
        if (kinds.count(text::to_lower(paths::utf8(e.path().extension()))) &&
            !(stem.size() >= 6 && stem.compare(stem.size() - 6, 6, "_smart") == 0)) {
            found.push_back(paths::utf8(e.path()));
        }
    };
    std::error_code ec;
    namespace fs = std::filesystem;
    if (recursive) {
        // Folders that cannot be entered are passed by; links to folders are not followed.
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                            ec);
        for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) take(*it);
    } else {
        fs::directory_iterator it(folder, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) take(*it);
    }
    std::sort(found.begin(), found.end());
    return found;
}

bool is_folder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(paths::fs_path(text::trim(path)), ec);
}

// A folder named for the outputs of several inputs: made when missing; "" or why it cannot be.
std::string prepare_folder(const std::string& path, const char* option) {
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::path p = paths::fs_path(text::trim(path));
    if (std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec))
        return std::string(option) + " must name a folder when several inputs are given: " + path;
    std::filesystem::create_directories(p, ec);
    return ec ? std::string("cannot create the folder ") + path + ": " + ec.message()
              : std::string();
}

// One line per audio track: "1: 2 channels, eng, \"Game\"".
int list_tracks(const std::string& input, std::ostream& out, std::ostream& err) {
    if (!media::path_exists(media::FFMPEG) || !media::path_exists(media::FFPROBE)) {
        err << "brelvik-cli: " << i18n::tr("err_missing_ffmpeg") << std::endl;
        return 1;
    }
    if (!QFileInfo(QString::fromStdString(input)).isFile()) {
        err << "brelvik-cli: the input does not exist or is not a file: " << input << std::endl;
        return 1;
    }
    const media::StreamTiming streams = media::probe_stream_timing(input);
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

// Several inputs, one after another: each with its own output (and analysis file), a failing
// one reported by name while the others go on; the summary lists every input's result.
int run_batch(const CliOptions& o, std::ostream& out, std::ostream& err, bool progress_bar) {
    auto usage = [&](const std::string& why) {
        err << "brelvik-cli: " << why << std::endl;
        return 2;
    };
    if (const std::string single = single_input_options(o); !single.empty()) return usage(single);
    std::vector<std::string> files;
    for (const std::string& given : o.inputs) {
        if (!is_folder(given)) {
            files.push_back(paths::given_path(given));
            continue;
        }
        const std::vector<std::string> found =
            videos_in(paths::fs_path(text::trim(given)), o.recursive);
        if (found.empty()) return usage("no video files in the folder " + given);
        files.insert(files.end(), found.begin(), found.end());
    }
    const std::string out_dir = o.analyze_only ? std::string() : text::trim(o.output);
    // Every input's own files; two inputs must not write the same output.
    std::vector<CliOptions> runs;
    std::map<std::string, std::string> taken;
    for (size_t i = 0; i < files.size(); ++i) {
        CliOptions one = o;
        one.input = files[i];
        one.inputs = {files[i]};
        const std::filesystem::path in = paths::fs_path(files[i]);
        const std::string stem = paths::utf8(in.stem());
        if (!out_dir.empty())
            one.output = paths::utf8(paths::fs_path(out_dir) / (stem + "_smart.mp4"));
        if (!o.analysis_json.empty())
            one.analysis_json =
                paths::utf8(paths::fs_path(text::trim(o.analysis_json)) / (stem + ".json"));
        one.progress_label =
            "file " + std::to_string(i + 1) + "/" + std::to_string(files.size()) + "  ";
        const std::string output = one.analyze_only     ? std::string()
                                   : one.output.empty() ? paths::default_output_for(files[i])
                                                        : one.output;
        for (const std::string& target : {output, one.analysis_json}) {
            if (target.empty()) continue;
            const auto [at, fresh] = taken.emplace(target, files[i]);
            if (!fresh)
                return usage(files[i] + " and " + at->second + " would both write " + target);
            // Nothing a run writes may be another input of it.
            for (const std::string& other : files) {
                if (paths::same_file(target, other))
                    return usage(files[i] + " would write " + target +
                                 ", which is an input of this run; choose another output");
            }
        }
        runs.push_back(std::move(one));
    }
    // The folders are made only once nothing is refused.
    for (const auto& [folder, option] :
         {std::pair{out_dir, "-o"}, std::pair{text::trim(o.analysis_json), "--analysis-json"}}) {
        if (const std::string why = prepare_folder(folder, option); !why.empty()) return usage(why);
    }
    std::vector<std::string> summary;
    int failed = 0;
    for (const CliOptions& one : runs) {
        // An interruption ends the input it meets (its tool is ended first) and starts no other.
        if (g_interrupted.load()) break;
        err << "brelvik-cli: " << one.progress_label << one.input << std::endl;
        std::ostringstream said;
        const int code = run(one, said, err, progress_bar);
        std::string result = text::trim(said.str());
        if (code != 0) {
            ++failed;
            result = "FAILED (exit " + std::to_string(code) + ")";
        }
        summary.push_back(one.input + "  →  " + result);
    }
    for (const std::string& line : summary) out << line << "\n";
    out << (files.size() - failed) << " of " << files.size() << " done" << std::endl;
    return failed > 0 ? 1 : 0;
}

}  // namespace

int run(const CliOptions& o, std::ostream& out, std::ostream& err, bool progress_bar) {
    if (o.inputs.size() > 1 || (o.inputs.size() == 1 && is_folder(o.inputs.front())))
        return run_batch(o, out, err, progress_bar);
    auto fail = [&](const Refusal& r) {
        if (!r.message.empty()) err << "brelvik-cli: " << r.message << std::endl;
        return r.code;
    };
    if (o.help || o.version) {
        out << (o.help ? usage_text() : "brelvik-cli " + std::string(kVersion) + "\n")
            << std::flush;
        return 0;
    }
    const std::string input = paths::given_path(o.input);
    if (o.list_tracks) return list_tracks(input, out, err);
    const std::string output =
        o.analyze_only ? ""
                       : render::output_path_for(o.output.empty() ? paths::default_output_for(input)
                                                                  : o.output);
    if (const Check c = check_files(o, input, output)) return fail(*c);
    core::ParameterModel m;
    std::optional<core::SavedAnalysis> saved;
    if (const Check c = form_parameters(o, input, m, saved)) return fail(*c);
    const std::string music = text::trim(m.text("music_path"));
    if (const Check c = refuse_picture_path(o, input, output, music)) return fail(*c);
    if (const Check c = refuse_early(o, input, output, music)) return fail(*c);
    if (!saved) {
        const std::string missing = core::check_tracks(m, input);
        if (!missing.empty()) return fail(Refusal{missing, 2});
    }
    if (!output.empty()) m.set_text("output_file", output);

    ProgressDisplay progress(err, progress_bar, o.quiet, o.progress_label);
    CliHost host(m, err, progress);
    if (saved) {
        if (const Check c = write_timeline_picture(o, saved->result, m)) return fail(*c);
        if (const Check c = write_exports(o, saved->result.timeline, m)) return fail(*c);
        host.store_timeline(saved->result.timeline);
    } else if (const Check c = analyse(o, input, host, progress, out)) {
        return fail(*c);
    } else if (o.analyze_only) {
        return 0;
    }
    progress.restart();
    const render::BuildResult built = core::_build_worker(host);
    progress.clear();
    if (!built.first) return 1;
    const auto length = media::ffprobe_duration(output);
    out << output;
    if (length) out << "  (" << minutes_text(*length, 1) << ")";
    out << std::endl;
    return 0;
}

int main_cli(int argc, char** argv) {
    // Text in the timeline picture needs the GUI part of the toolkit (drawing offscreen, so no
    // display is needed). Every other run keeps to the core part.
    bool picture = false;
    for (int i = 1; i < argc; ++i) {
        picture = picture || std::string_view(argv[i]).rfind("--timeline-png", 0) == 0;
    }
    // Drawing asks for a runtime folder; where none is set, the toolkit would make one in the
    // temporary folder and leave it there. This one is private and goes with the program.
    std::unique_ptr<QTemporaryDir> runtime;
    std::unique_ptr<media::ScratchRegistration> runtime_registration;
    if (picture && qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        runtime = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/brelvik-runtime-XXXXXX");
        if (runtime->isValid()) {
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
            runtime_registration =
                std::make_unique<media::ScratchRegistration>(runtime->path().toStdString());
        }
    }
    std::unique_ptr<QCoreApplication> app;
    if (picture) {
        // Offscreen drawing needs no runtime folder; the toolkit's note that none is set would
        // only puzzle the reader of the log.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (msg.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
            if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        });
        platform::prefer_offscreen_drawing();
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    platform::on_interrupt([](int exit_status) {
        // End the running tool and remove the build's scratch folder and unfinished output
        // before leaving. Noted first: the job fails as soon as its tool is ended, and the main
        // thread must then leave the ending to this one.
        g_interrupted.store(true);
        media::terminate_running_children();
        media::remove_registered_scratch_dirs();
        std::fputs("\nbrelvik-cli: interrupted\n", stderr);
        std::fflush(stderr);
        std::_Exit(exit_status);
    });
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    i18n::set_lang(i18n::_detect_lang());
    const ParseResult parsed = parse_cli(args);
    if (!parsed.error.empty()) {
        std::cerr << "brelvik-cli: " << parsed.error
                  << (parsed.hint ? "\nTry 'brelvik-cli --help'." : "") << std::endl;
        return 2;
    }
    if (parsed.options.lang) i18n::set_lang(*parsed.options.lang);
    const int code = run(parsed.options, std::cout, std::cerr, platform::stderr_is_terminal());
    // An interruption ends the process with its own status once its clean-up is done.
    while (g_interrupted.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return code;
}

}  // namespace brelvik::cli
