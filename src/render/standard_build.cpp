// The standard engine: one encode per kept part, the clips joined at the end.
#include "standard_build.h"

#include <algorithm>
#include <filesystem>

#include "build_steps.h"
#include "chapters.h"
#include "encode_queue.h"
#include "media/tools.h"

namespace brelvik::render {
namespace {

// Of the build's progress, the share of the clips' encodes; the join, one more encode of the
// whole output, takes the rest.
constexpr double kClipShare = 0.6;

// What the clips' encodes leave for the join: the clips in timeline order, with a known frame
// rate each clip's exact length (its frames' time), and the output's planned length.
struct Clips {
    std::vector<std::string> paths;
    std::vector<double> lengths;
    double planned = 0.0;
    std::vector<PartLength> parts;  // every segment's, cut ones included
};

// Renders the segments in timeline order (the music cursor runs through them) and reports
// them in that order. Fast mode keeps two encodes running at once. Built when every segment was
// done, else stopped or failed with an encode's text.
BuildResult render_segments(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                            const JobReporter& reporter, Clips& clips) {
    // A stop ends the encodes under way at once, not when their part is done.
    const auto stop = [&reporter] { return reporter.should_stop(); };
    const auto run = [stop](const std::vector<std::string>& args) {
        return media::run_capture(args, stop);
    };
    EncodeQueue queue(p.fast ? 2 : 1, run, [&](const SegmentPlan& plan, int idx) {
        clips.paths.push_back(plan.clip_path);
        if (plan.frames > 0) clips.lengths.push_back(plan.clip_dur);
        clips.planned += plan.clip_dur;
        report_segment(plan, idx, f.total, reporter);
    });
    const auto ended = [&] {
        return stop() ? BuildResult::stopped() : BuildResult::said(queue.failure());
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
        clips.parts.push_back({plan.skipped, plan.factor, plan.clip_dur});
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

// The join writes beside the output and replaces it only once complete, so an interrupted or
// failing join never leaves a broken file where a good one stood. With every clip's length, the
// list gives each: the join then places each clip where the one before ends by its frames, not by
// its container's length, which a clip file rounds up to whole milliseconds. Its progress runs
// from the clips' share to the end, by the encoder's position against the planned length.
BuildResult join_clips(const Timeline& timeline, const Clips& clips, const RenderParams& p,
                       const BuildFacts& f, const std::string& out, const JobReporter& reporter) {
    const std::vector<Chapter> chapters = chapters_of(timeline, clips.parts);
    const std::string metadata = write_chapter_metadata(p, f, chapters);
    const std::string list = (std::filesystem::path(f.temp_dir) / "concat.txt").string();
    write_file_list(
        list, clips.paths,
        clips.lengths.size() == clips.paths.size() ? clips.lengths : std::vector<double>{});
    if (out.empty()) return BuildResult::failed("err_build_no_output");
    media::PartialFile partial(out);
    if (partial.path().empty()) return unwritable(out, partial.error());
    reporter.enter_join();
    ProgressLines position([&](double t) {
        if (clips.planned > 0.0) {
            reporter.set_progress(kClipShare +
                                  (1.0 - kClipShare) * std::min(1.0, t / clips.planned));
        }
    });
    const BuildResult joined =
        run_step(with_chapters(p.fast ? join_copy_command(list, p, partial.path(), f.kept_tracks)
                                      : join_command(list, p, partial.path(), f.kept_tracks),
                               metadata),
                 reporter, std::ref(position));
    if (!joined.ok()) return joined;
    if (Failure bad = finished_problem(partial.path(), clips.planned))
        return BuildResult::failed(std::move(bad));
    if (!partial.commit()) return unwritable(out, partial.error());
    return write_chapter_list(p, out, chapters);
}

}  // namespace

BuildResult build_in_clips(const Timeline& timeline, const RenderParams& p, const BuildFacts& f,
                           const JobReporter& reporter, const std::string& out) {
    // The clips fill the first part of the progress, the join the rest.
    JobReporter clip_reporter = reporter;
    if (reporter.progress) {
        clip_reporter.progress = [&reporter](double fraction) {
            reporter.progress(kClipShare * fraction);
        };
    }
    Clips clips;
    if (BuildResult ended = render_segments(timeline, p, f, clip_reporter, clips); !ended.ok())
        return ended;
    if (clips.paths.empty()) return BuildResult::failed("err_build_nothing_kept");
    return join_clips(timeline, clips, p, f, out, reporter);
}

}  // namespace brelvik::render
