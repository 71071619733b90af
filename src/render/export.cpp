#include "export.h"

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <deque>
#include <filesystem>
#include <future>
#include <stdexcept>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "encode_queue.h"
#include "media/process.h"
#include "media/scratch.h"
#include "media/tools.h"
#include "one_graph.h"
#include "platform/platform.h"
#include "scoring/autofit.h"

namespace fs = std::filesystem;

namespace brelvik::render {

using paths::fs_path;
using paths::utf8;

std::string invalid_speed_message(const std::vector<Segment>& timeline, const RenderParams& p) {
    bool uses_h = false, uses_m = false, uses_l = false;
    for (const Segment& s : timeline) {
        if (plays_as_spoken(s) || s.mark == MarkKind::Cut) continue;
        if (s.cls == SegmentClass::H)
            uses_h = true;
        else if (s.cls == SegmentClass::M)
            uses_m = uses_m || !scoring::is_cut(p.speeds.behavior_m);
        else
            uses_l = uses_l || !scoring::is_cut(p.speeds.behavior_l);
    }
    const std::tuple<bool, const char*, double> fields[] = {{uses_h, "Speed H", p.speeds.speed_h},
                                                            {uses_m, "Speed M", p.speeds.speed_m},
                                                            {uses_l, "Speed L", p.speeds.speed_l}};
    for (const auto& [used, name, v] : fields) {
        if (used && !(v > 0.0 && v < 1e300)) {
            return std::string("Invalid speed factor in \"") + name + "\": " + fmt::shortest(v) +
                   " (it must be a positive number)";
        }
    }
    return {};
}

namespace {

// Of a standard build's progress, the share of the clips' encodes; the join, one more encode of
// the whole output, takes the rest.
constexpr double kClipShare = 0.6;

// Reads an encoder's "-progress" lines as they come and hands on its position in seconds.
class ProgressLines {
  public:
    explicit ProgressLines(std::function<void(double)> at) : m_at(std::move(at)) {}
    void operator()(std::string_view chunk) {
        m_pending.append(chunk);
        for (size_t nl; (nl = m_pending.find('\n')) != std::string::npos;) {
            const double t = progress_seconds(m_pending.substr(0, nl));
            m_pending.erase(0, nl + 1);
            if (t >= 0.0) m_at(t);
        }
    }

  private:
    std::function<void(double)> m_at;
    std::string m_pending;
};

// The build's scratch folder "smart_…", removed with everything in it when the build ends.
struct Scratch {
    QTemporaryDir dir{
        QString::fromStdString(media::scratch_template(QDir::tempPath().toStdString()))};
    std::unique_ptr<media::ScratchRegistration> registration;
    Scratch() {
        if (!dir.isValid()) {
            throw std::runtime_error("Cannot create a temporary folder in " +
                                     QDir::tempPath().toStdString() + ": " +
                                     dir.errorString().toStdString());
        }
        registration = std::make_unique<media::ScratchRegistration>(dir.path().toStdString());
    }
};

// Renders the segments in timeline order (the music cursor runs through them) and reports
// them in that order; the clips made are appended to `clips`, and with a known frame rate each
// clip's exact length (its frames' time) to `lengths`. Fast mode keeps two encodes running at
// once. Built when every segment was done, else stopped or failed with an encode's text.
BuildResult render_segments(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                            const JobReporter& reporter, std::vector<std::string>& clips,
                            std::vector<double>& lengths, double& planned) {
    // A stop ends the encodes under way at once, not when their part is done.
    const auto stop = [&reporter] { return reporter.should_stop(); };
    const auto run = [stop](const std::vector<std::string>& args) {
        return media::run_capture(args, stop);
    };
    EncodeQueue queue(p.fast ? 2 : 1, run, [&](const SegmentPlan& plan, int idx) {
        clips.push_back(plan.clip_path);
        if (plan.frames > 0) lengths.push_back(plan.clip_dur);
        planned += plan.clip_dur;
        report_segment(plan, idx, f.total, reporter);
    });
    const auto ended = [&] {
        return stop() ? BuildResult::stopped() : BuildResult::failed(queue.failure());
    };
    double cursor = 0.0;
    for (size_t i = 0; i < timeline.size(); ++i) {
        if (!queue.make_room()) return ended();
        if (stop()) {
            queue.drain();
            return BuildResult::stopped();
        }
        const int idx = static_cast<int>(i + 1);
        SegmentPlan plan = plan_segment(timeline[i], idx, p, f, cursor);
        cursor = plan.next_music_cursor;
        if (plan.skipped) {
            if (!queue.drain()) return ended();  // earlier segments report first
            report_segment(plan, idx, f.total, reporter);
            continue;
        }
        queue.submit(std::move(plan), idx);
    }
    if (!queue.drain()) return ended();
    return BuildResult::built();
}

// Writes a text file into the scratch folder.
void write_scratch_text(const std::string& path, const std::string& text) {
    if (const std::string why = media::write_whole_file(path, text); !why.empty())
        throw std::runtime_error("Cannot write " + path + ": " + why);
}

// The files of the scratch folder by their names alone: the list names them relative to itself,
// so that any temporary folder's path (a line break in it, say) reaches the tool unharmed.
std::vector<std::string> names_in_folder(const std::vector<std::string>& files) {
    std::vector<std::string> names;
    for (const std::string& f : files) names.push_back(paths::utf8(paths::fs_path(f).filename()));
    return names;
}

// Writes "concat.txt" into the folder and returns its path. With every clip's length, the list
// gives each: the join then places each clip where the one before ends by its frames, not by its
// container's length, which a clip file rounds up to whole milliseconds.
std::string write_list_file(const QTemporaryDir& dir, const std::vector<std::string>& clips,
                            const std::vector<double>& lengths) {
    const std::string list_path = dir.filePath("concat.txt").toStdString();
    write_scratch_text(
        list_path,
        concat_list_text(names_in_folder(clips),
                         lengths.size() == clips.size() ? lengths : std::vector<double>{}));
    return list_path;
}

// Whether the finished file is whole: a tool can report success after a full disk cut its last
// pass short, leaving a file no player reads. Empty when it reads back as long as planned.
std::string finished_problem(const std::string& path, double planned) {
    const std::optional<double> length = media::ffprobe_duration(path);
    if (!length || *length <= 0.0 || !media::probe_stream_kinds(path).video)
        return "the finished file cannot be read back (is the disk full?): " + path;
    if (*length < planned - std::max(0.5, 0.02 * planned)) {
        return "the finished file is shorter than planned (" + fmt::fixed(*length, 2) + " s of " +
               fmt::fixed(planned, 2) + " s; is the disk full?): " + path;
    }
    return {};
}

// The join writes beside the output and replaces it only once complete, so an interrupted or
// failing join never leaves a broken file where a good one stood.
// Its progress runs from the clips' share to the end, by the encoder's position against the
// planned length of the output.
BuildResult join_clips(const std::string& list_file, const RenderParams& p, const BuildFacts& f,
                       const std::string& out, const JobReporter& reporter, double planned) {
    if (out.empty()) return BuildResult::failed("the output path is empty");
    media::PartialFile partial(out);
    if (partial.path().empty())
        return BuildResult::failed("cannot write " + out + ": " + partial.error());
    reporter.enter_join();
    ProgressLines position([&](double t) {
        if (planned > 0.0)
            reporter.set_progress(kClipShare + (1.0 - kClipShare) * std::min(1.0, t / planned));
    });
    std::string errors;
    const int joined = media::run_stoppable(
        p.fast ? join_copy_command(list_file, p, partial.path(), f.kept_tracks)
               : join_command(list_file, p, partial.path(), f.kept_tracks),
        media::StderrMode::Separate, std::ref(position),
        [&](std::string_view chunk) { errors.append(chunk); },
        [&] { return reporter.should_stop(); });
    if (joined == media::STOPPED) return BuildResult::stopped();
    if (joined != 0) return BuildResult::failed(output_tail(media::decode_tool_text(errors)));
    if (const std::string bad = finished_problem(partial.path(), planned); !bad.empty())
        return BuildResult::failed(bad);
    if (!partial.commit())
        return BuildResult::failed("cannot write " + out + ": " + partial.error());
    return BuildResult::built();
}

// Of a build that copies pictures: takes each run's copied ranges out of the recording and joins
// them, in output order, with the encoded pieces (each given its exact length) and the sound.
BuildResult join_copied(const std::vector<GraphRun>& runs, const RenderParams& p,
                        const BuildFacts& f, const CopySource& copy, const JobReporter& reporter,
                        const std::string& target) {
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    std::vector<std::string> pictures, sounds;
    std::vector<double> lengths;
    for (size_t r = 0; r < runs.size(); ++r) {
        const GraphRun& run = runs[r];
        if (!run.copies.empty()) {
            std::string said;
            const int code = media::run_stoppable(
                copy_pass_command(p, f, run, r), media::StderrMode::Separate, {},
                [&](std::string_view chunk) { said.append(chunk); },
                [&] { return reporter.should_stop(); });
            if (code == media::STOPPED) return BuildResult::stopped();
            if (code != 0) return BuildResult::failed(output_tail(media::decode_tool_text(said)));
        }
        // Every piece is where the plan expects it, and the encoder split no piece more.
        size_t encoded = 0;
        for (const PicturePiece& piece : run.pieces) {
            const std::string path = piece.copied ? copied_piece_path(f, r, piece.range)
                                                  : encoded_piece_path(f, r, encoded++);
            if (!media::path_exists(path))
                return BuildResult::failed("a piece of the picture was not written: " + path);
            pictures.push_back(path);
            lengths.push_back(static_cast<double>(piece.frames) * frame);
        }
        if (media::path_exists(encoded_piece_path(f, r, encoded)))
            return BuildResult::failed("the encoder split the picture where the plan does not");
        if (!run.sound_path.empty()) sounds.push_back(run.sound_path);
    }
    const std::string picture_list = (fs::path(f.temp_dir) / "pictures.txt").string();
    write_scratch_text(picture_list, concat_list_text(names_in_folder(pictures), lengths));
    std::string sound_list;
    if (!sounds.empty()) {
        sound_list = (fs::path(f.temp_dir) / "sounds.txt").string();
        write_scratch_text(sound_list, concat_list_text(names_in_folder(sounds)));
    }
    reporter.enter_join();
    std::string said;
    const int joined = media::run_stoppable(
        copied_join_command(picture_list, sound_list, IN_BAND_TAG, p, target, f.kept_tracks),
        media::StderrMode::Separate, {}, [&](std::string_view chunk) { said.append(chunk); },
        [&] { return reporter.should_stop(); });
    if (joined == media::STOPPED) return BuildResult::stopped();
    if (joined != 0) return BuildResult::failed(output_tail(media::decode_tool_text(said)));
    return BuildResult::built();
}

// Whether the runs of a build that may copy copy anything: said once in the log either way, and
// when nothing is, that every part is encoded.
bool copies_some(const std::vector<GraphRun>& runs, const BuildFacts& f,
                 const JobReporter& reporter) {
    long long copied = 0, all = 0;
    for (const GraphRun& run : runs) {
        for (const PicturePiece& piece : run.pieces) {
            copied += piece.copied ? piece.frames : 0;
            all += piece.frames;
        }
    }
    if (copied == 0) {
        reporter.say("log_copy_none");
        return false;
    }
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    reporter.say("log_copy_on",
                 {{"copied", fmt::fixed(static_cast<double>(copied) * frame, 1)},
                  {"encoded", fmt::fixed(static_cast<double>(all - copied) * frame, 1)}});
    return true;
}

// Fast mode: every segment's line first (they describe the plan), then one run per part of the
// timeline (one for all but very long ones), followed by the encoder's position against the
// planned output length. Stop ends the running tool at once. With `copy`, the runs encode only
// what is not copied, and the copied pictures join them at the end; `refused` then tells, on a
// failure, that the copied build failed or did not match the plan (Stop aside), and is worth
// building again without copying. The segments' lines are logged unless `say_plan` is false.
BuildResult render_runs(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                        const JobReporter& reporter, const std::string& out, const CopySource* copy,
                        bool& refused, bool say_plan = true) {
    refused = false;
    if (out.empty()) return BuildResult::failed("the output path is empty");
    media::PartialFile partial(out);
    if (partial.path().empty())
        return BuildResult::failed("cannot write " + out + ": " + partial.error());
    std::vector<GraphRun> runs = one_graph_runs(timeline, p, f, partial.path(), copy);
    if (copy && !copies_some(runs, f, reporter)) {
        copy = nullptr;
        runs = one_graph_runs(timeline, p, f, partial.path());
    }
    // From here until the checks have passed, a failure of a copying build is the copying's.
    refused = copy != nullptr;
    if (runs.empty()) return BuildResult::failed("No clips generated (everything cut?)");
    double total = 0.0, span = 0.0;
    long long frames = 0;
    for (const GraphRun& run : runs) {
        total += run.out_dur;
        span += copy ? run.progress_span : run.out_dur;
        for (const SegmentPlan& plan : run.plans) {
            if (say_plan) reporter.log_line(plan.log_line);
            frames += plan.skipped ? 0 : plan.frames;
        }
    }
    // Copying leaves a tenth of the progress to taking out the copies and joining.
    const double share = copy ? 0.9 : 1.0;
    reporter.set_progress(0.0);
    double done = 0.0;
    std::vector<std::string> parts;
    for (size_t r = 0; r < runs.size(); ++r) {
        const GraphRun& run = runs[r];
        if (run.args.empty()) continue;
        write_scratch_text(run.graph_path, run.graph);
        std::string errors;
        ProgressLines position([&](double t) {
            if (span > 0.0) reporter.set_progress(share * std::min(1.0, (done + t) / span));
        });
        const int code = media::run_stoppable(
            run.args, media::StderrMode::Separate, std::ref(position),
            [&](std::string_view chunk) { errors.append(chunk); },
            [&] { return reporter.should_stop(); });
        if (code == media::STOPPED) return BuildResult::stopped();
        if (code != 0) return BuildResult::failed(output_tail(media::decode_tool_text(errors)));
        done += copy ? run.progress_span : run.out_dur;
        if (runs.size() > 1) parts.push_back(part_path(f, r));
    }
    if (copy) {
        if (const BuildResult joined = join_copied(runs, p, f, *copy, reporter, partial.path());
            !joined.ok())
            return joined;
    } else if (runs.size() > 1) {
        const std::string list = (fs::path(f.temp_dir) / "concat.txt").string();
        write_scratch_text(list, concat_list_text(names_in_folder(parts)));
        // The join of the parts stops at once too.
        reporter.enter_join();
        std::string said;
        const int joined = media::run_stoppable(
            join_copy_command(list, p, partial.path(), f.kept_tracks), media::StderrMode::Separate,
            {}, [&](std::string_view chunk) { said.append(chunk); },
            [&] { return reporter.should_stop(); });
        if (joined == media::STOPPED) return BuildResult::stopped();
        if (joined != 0) return BuildResult::failed(output_tail(media::decode_tool_text(said)));
    }
    if (const std::string bad = finished_problem(partial.path(), total); !bad.empty())
        return BuildResult::failed(bad);
    if (copy) {
        const std::optional<long long> written = media::probe_frame_count(partial.path());
        if (written && *written != frames) {
            return BuildResult::failed("the finished file has " + std::to_string(*written) +
                                       " frames where the plan has " + std::to_string(frames));
        }
    }
    refused = false;
    reporter.set_progress(1.0);
    if (!partial.commit())
        return BuildResult::failed("cannot write " + out + ": " + partial.error());
    return BuildResult::built();
}

// The fast build; a copying build that fails or does not match the plan is built again without
// copying, said in one line: the default never fails where the plain encode succeeds.
BuildResult render_in_one_graph(const Timeline& timeline, const RenderParams& p,
                                const BuildFacts& f, const JobReporter& reporter,
                                const std::string& out, const CopySource* copy) {
    bool refused = false;
    const BuildResult built = render_runs(timeline, p, f, reporter, out, copy, refused);
    if (!refused || built.ok() || built.was_stopped()) return built;
    reporter.say("log_copy_refused", {{"why", built.why}});
    return render_runs(timeline, p, f, reporter, out, nullptr, refused, false);
}

// Whether the recording's stream and the output let this fast build copy pictures; when not,
// the log says why.
std::optional<CopySource> copying_source(const RenderParams& p, const BuildFacts& f,
                                         const std::string& out, const JobReporter& reporter) {
    CopySource source =
        copy_source(media::probe_picture_stream(p.input_path), f.rate_num, f.rate_den, out);
    if (!source.refusal.key.empty()) {
        reporter.say(source.refusal.key, source.refusal.fields);
        return std::nullopt;
    }
    return source;
}

}  // namespace

BuildFacts settle_facts(const Timeline& timeline, const RenderParams& p,
                        const std::string& temp_dir) {
    BuildFacts f;
    f.src_has_audio = media::has_audio(p.input_path);
    const media::StreamTiming timing = media::probe_stream_timing(p.input_path);
    f.rate_num = timing.rate_num;
    f.rate_den = timing.rate_den;
    f.picture_start = timing.picture_start;
    f.source_frames = media::picture_frames(timing);
    f.use_music = !p.music_path.empty() && media::path_exists(p.music_path);
    f.temp_dir = temp_dir;
    f.total = static_cast<int>(timeline.size());
    if (p.keep_tracks && f.src_has_audio) {
        f.kept_tracks = media::probe_audio_tracks(p.input_path);
        if (f.kept_tracks.size() < 2) f.kept_tracks.clear();
    }
    // Whether music is heard at all: only then must every clip share one audio format, and only
    // then does a source without sound need silent tracks.
    bool music_heard = false;
    for (size_t i = 0; i < timeline.size() && f.use_music; ++i) {
        const SegmentPlan plan = plan_segment(timeline[i], static_cast<int>(i + 1), p, f, 0.0);
        music_heard = music_heard || (!plan.skipped && plan.uses_music);
    }
    // Joining by stream copy needs every clip in one audio format; the re-encoding join needs it
    // only where music meets other audio.
    f.uniform_audio = music_heard || (p.fast && f.src_has_audio);
    f.silent_fill = music_heard && !f.src_has_audio;
    return f;
}

BuildResult export_smart(const std::string& input_path, const Timeline& timeline,
                         const std::string& out_path, const RenderParams& params,
                         const JobReporter& reporter) {
    if (const std::string bad = invalid_speed_message(timeline, params); !bad.empty()) {
        return BuildResult::failed(bad);
    }
    // What builds killed outright left behind is cleared before this one adds its own.
    media::remove_orphans(QDir::tempPath().toStdString());
    const Scratch scratch;
    const std::string out = output_path_for(out_path);
    if (!out.empty()) {
        const fs::path folder = fs_path(out).parent_path();
        media::remove_orphans(folder.empty() ? std::string(".") : utf8(folder));
    }
    if (reporter.log && !out.empty() && out != text::trim(out_path)) {
        reporter.log_line("[i] Output normalized: " + out);
    }
    // Folders made for the output stay only when the output is written.
    media::CreatedFolders out_folders(out.empty() ? std::string()
                                                  : utf8(fs_path(out).parent_path()));

    RenderParams p = params;
    p.input_path = input_path;
    const BuildFacts f = settle_facts(timeline, p, scratch.dir.path().toStdString());
    if (p.fast && p.one_graph && f.rate_num > 0 && f.rate_den > 0) {
        const std::optional<CopySource> copy =
            p.copy && !out.empty() ? copying_source(p, f, out, reporter) : std::nullopt;
        const BuildResult built =
            render_in_one_graph(timeline, p, f, reporter, out, copy ? &*copy : nullptr);
        if (built.ok()) out_folders.keep();
        return built;
    }
    // The clips fill the first part of the progress, the join the rest.
    JobReporter clip_reporter = reporter;
    if (reporter.progress) {
        clip_reporter.progress = [&reporter](double fraction) {
            reporter.progress(kClipShare * fraction);
        };
    }
    std::vector<std::string> clips;
    std::vector<double> lengths;
    double planned = 0.0;
    if (BuildResult ended = render_segments(timeline, p, f, clip_reporter, clips, lengths, planned);
        !ended.ok()) {
        return ended;
    }
    if (clips.empty()) return BuildResult::failed("No clips generated (everything cut?)");
    const BuildResult joined =
        join_clips(write_list_file(scratch.dir, clips, lengths), p, f, out, reporter, planned);
    if (joined.ok()) out_folders.keep();
    return joined;
}

}  // namespace brelvik::render
