// The fast engine: the timeline cut from one read of the recording in one filter graph (a few
// runs for very long timelines), copying unchanged pictures where the recording's stream allows.
#include "fast_build.h"

#include <algorithm>
#include <filesystem>

#include "build_steps.h"
#include "chapters.h"
#include "common/numfmt.h"
#include "media/tools.h"
#include "one_graph.h"

namespace fs = std::filesystem;

namespace brelvik::render {
namespace {

// Of a build that copies, the progress left to taking out the copies and joining.
constexpr double kCopyShare = 0.1;

// The runs of a fast build, and the copy source they copy from (none when they copy nothing).
struct FastPlan {
    std::vector<GraphRun> runs;
    const CopySource* copy = nullptr;
    std::string chapters;  // the metadata file of the output's chapters (empty: none)
};

// Whether runs that may copy copy anything: said once in the log either way, and when nothing
// is, that every part is encoded.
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

// The runs writing `target`: copying with `copy` when they copy anything, else all encoded.
FastPlan plan_runs(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                   const JobReporter& reporter, const std::string& target, const CopySource* copy) {
    if (copy) {
        std::vector<GraphRun> runs = one_graph_runs(timeline, p, f, target, copy);
        if (copies_some(runs, f, reporter)) return {std::move(runs), copy, {}};
    }
    return {one_graph_runs(timeline, p, f, target), nullptr, {}};
}

// Of a build that copies pictures: takes each run's copied ranges out of the recording and joins
// them, in output order, with the encoded pieces (each given its exact length) and the sound.
BuildResult join_copied(const FastPlan& plan, const RenderParams& p, const BuildFacts& f,
                        const JobReporter& reporter, const std::string& target) {
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    std::vector<std::string> pictures, sounds;
    std::vector<double> lengths;
    for (size_t r = 0; r < plan.runs.size(); ++r) {
        const GraphRun& run = plan.runs[r];
        if (!run.copies.empty()) {
            if (BuildResult taken = run_step(copy_pass_command(p, f, run, r), reporter);
                !taken.ok())
                return taken;
        }
        // Every piece is where the plan expects it, and the encoder split no piece more.
        size_t encoded = 0;
        for (const PicturePiece& piece : run.pieces) {
            const std::string path = piece.copied ? copied_piece_path(f, r, piece.range)
                                                  : encoded_piece_path(f, r, encoded++);
            if (!media::path_exists(path))
                return BuildResult::failed("err_build_piece_missing", {{"path", path}});
            pictures.push_back(path);
            lengths.push_back(static_cast<double>(piece.frames) * frame);
        }
        if (media::path_exists(encoded_piece_path(f, r, encoded)))
            return BuildResult::failed("err_build_split");
        if (!run.sound_path.empty()) sounds.push_back(run.sound_path);
    }
    const std::string picture_list = (fs::path(f.temp_dir) / "pictures.txt").string();
    write_file_list(picture_list, pictures, lengths);
    std::string sound_list;
    if (!sounds.empty()) {
        sound_list = (fs::path(f.temp_dir) / "sounds.txt").string();
        write_file_list(sound_list, sounds);
    }
    reporter.enter_join();
    return run_step(with_chapters(copied_join_command(picture_list, sound_list, IN_BAND_TAG, p,
                                                      target, f.kept_tracks),
                                  plan.chapters),
                    reporter);
}

// Runs the plan's runs in turn, the encoder's position against the planned output followed as
// the progress (up to `share` of it).
BuildResult encode_runs(const FastPlan& plan, const JobReporter& reporter, double share) {
    double span = 0.0;
    for (const GraphRun& run : plan.runs) span += run.out_dur;
    reporter.set_progress(0.0);
    double done = 0.0;
    for (const GraphRun& run : plan.runs) {
        if (run.args.empty()) continue;
        write_scratch_text(run.graph_path, run.graph);
        ProgressLines position([&](double t) {
            if (span > 0.0) reporter.set_progress(share * std::min(1.0, (done + t) / span));
        });
        if (BuildResult ran = run_step(run.args, reporter, std::ref(position)); !ran.ok())
            return ran;
        done += run.out_dur;
    }
    return BuildResult::built();
}

// The runs' outputs made into `target`: the copied pictures joined with the encoded ones, or
// several parts joined by stream copy (one run wrote `target` itself).
BuildResult join_runs(const FastPlan& plan, const RenderParams& p, const BuildFacts& f,
                      const JobReporter& reporter, const std::string& target) {
    if (plan.copy) return join_copied(plan, p, f, reporter, target);
    if (plan.runs.size() < 2) return BuildResult::built();
    std::vector<std::string> parts;
    for (size_t r = 0; r < plan.runs.size(); ++r) {
        if (!plan.runs[r].args.empty()) parts.push_back(part_path(f, r));
    }
    const std::string list = (fs::path(f.temp_dir) / "concat.txt").string();
    write_file_list(list, parts);
    // The join of the parts stops at once too.
    reporter.enter_join();
    return run_step(with_chapters(join_copy_command(list, p, target, f.kept_tracks), plan.chapters),
                    reporter);
}

// Whether the finished file holds what the plan made: as long as planned and, when pictures
// were copied, frame for frame.
Failure unlike_plan(const FastPlan& plan, const std::string& target) {
    double total = 0.0;
    long long frames = 0;
    for (const GraphRun& run : plan.runs) {
        total += run.out_dur;
        for (const SegmentPlan& part : run.plans) frames += part.skipped ? 0 : part.frames;
    }
    if (Failure bad = finished_problem(target, total)) return bad;
    if (!plan.copy) return {};
    const std::optional<long long> written = media::probe_frame_count(target);
    if (written && *written != frames) {
        return {"err_build_frames",
                {{"written", std::to_string(*written)}, {"planned", std::to_string(frames)}}};
    }
    return {};
}

// One fast build: every segment's line first (they describe the plan), unless `say_plan` is
// false, then the runs, the joins and the checks. `refused` tells, on a failure, that the copied
// build failed or did not match the plan (Stop aside), and is worth building again without
// copying.
BuildResult render_runs(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                        const JobReporter& reporter, const std::string& out, const CopySource* copy,
                        bool& refused, bool say_plan) {
    refused = false;
    if (out.empty()) return BuildResult::failed("err_build_no_output");
    media::PartialFile partial(out);
    if (partial.path().empty()) return unwritable(out, partial.error());
    FastPlan plan = plan_runs(timeline, p, f, reporter, partial.path(), copy);
    if (plan.runs.empty()) return BuildResult::failed("err_build_nothing_kept");
    std::vector<PartLength> parts;
    for (const GraphRun& run : plan.runs) {
        for (const SegmentPlan& part : run.plans)
            parts.push_back({part.skipped, part.factor, part.clip_dur});
    }
    const std::vector<Chapter> chapters = chapters_of(timeline, parts);
    plan.chapters = write_chapter_metadata(p, f, chapters);
    // One run writes the output itself.
    if (!plan.chapters.empty() && !plan.copy && plan.runs.size() == 1)
        plan.runs[0].args = with_chapters(std::move(plan.runs[0].args), plan.chapters);
    for (const GraphRun& run : plan.runs) {
        for (const SegmentPlan& part : run.plans) {
            if (say_plan) reporter.log_line(part.log_line);
        }
    }
    // From here until the checks have passed, a failure of a copying build is the copying's.
    refused = plan.copy != nullptr;
    BuildResult built = encode_runs(plan, reporter, plan.copy ? 1.0 - kCopyShare : 1.0);
    if (built.ok()) built = join_runs(plan, p, f, reporter, partial.path());
    if (!built.ok()) return built;
    if (Failure bad = unlike_plan(plan, partial.path())) return BuildResult::failed(std::move(bad));
    refused = false;
    reporter.set_progress(1.0);
    if (!partial.commit()) return unwritable(out, partial.error());
    return write_chapter_list(p, out, chapters);
}

}  // namespace

BuildResult build_in_one_graph(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                               const JobReporter& reporter, const std::string& out,
                               const CopySource* copy) {
    // A copying build that fails or does not match the plan is built again without copying,
    // said in one line: the default never fails where the plain encode succeeds.
    bool refused = false;
    const BuildResult built = render_runs(timeline, p, f, reporter, out, copy, refused, true);
    if (!refused || built.ok() || built.was_stopped()) return built;
    reporter.say("log_copy_refused", {{"why", reporter.word(built.failure)}});
    return render_runs(timeline, p, f, reporter, out, nullptr, refused, false);
}

}  // namespace brelvik::render
