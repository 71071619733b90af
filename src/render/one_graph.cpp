#include "one_graph.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "chains.h"
#include "commands.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "media/encoders.h"
#include "media/tools.h"
#include "scoring/frame_plan.h"

namespace brelvik::render {
namespace {

// Where the segment muxer starts a new piece file: at the given frames only. With none given it
// would cut at its default interval, splitting a single piece where the plan does not.
void add_splits(std::vector<std::string>& a, const std::string& frames) {
    if (frames.empty())
        a.insert(a.end(), {"-segment_time", "86400000"});
    else
        a.insert(a.end(), {"-segment_frames", frames});
}

// The start of a run: the input read from `seek` for `read` seconds, the music when a piece
// uses it, and the graph's script.
std::vector<std::string> run_head(const GraphRun& run, const RunGraph& g, const RenderParams& p,
                                  const std::string& seek, const std::string& read) {
    std::vector<std::string> a = {media::FFMPEG,  "-y",
                                  "-hide_banner", "-loglevel",
                                  "error",        "-nostats",
                                  "-progress",    "pipe:1",
                                  "-ss",          seek,
                                  "-t",           read,
                                  "-i",           media::tool_path(p.input_path)};
    if (g.music > 0)
        a.insert(a.end(), {"-stream_loop", "-1", "-i", media::tool_path(p.music_path)});
    a.insert(a.end(), {"-filter_complex_script", run.graph_path});
    return a;
}

// The tool run: its start, the codecs, and where it writes.
std::vector<std::string> run_args(const GraphRun& run, const RunGraph& g, const RenderParams& p,
                                  const BuildFacts& f, const std::string& seek,
                                  const std::string& read, const std::string& target, bool whole) {
    std::vector<std::string> a = run_head(run, g, p, seek, read);
    a.insert(a.end(), {"-map", "[v]"});
    for (size_t t = 0; t < g.tracks; ++t) a.insert(a.end(), {"-map", sound_output(t)});
    const std::vector<std::string> video = media::encoder_options(p.encoder, p.preset, p.crf);
    a.insert(a.end(), video.begin(), video.end());
    if (g.tracks > 0 && whole) {
        a.insert(a.end(), {"-c:a", "aac", "-b:a", p.ab});
        const std::vector<std::string> names = kept_track_names(f.kept_tracks);
        a.insert(a.end(), names.begin(), names.end());
    } else if (g.tracks > 0) {
        a.insert(a.end(), {"-c:a", "pcm_s16le"});
    }
    a.insert(a.end(), {"-movflags", "+faststart", target});
    return a;
}

// The run's copied ranges (in `ranges`) and, per segment, its copied spans: the groups of
// pictures inside the run's stretches at 1x, a stretch running on across segments that follow
// each other without a gap.
std::vector<std::vector<CopiedSpan>> copied_spans(const std::vector<SegmentPlan>& plans,
                                                  const CopySource& copy,
                                                  std::vector<CopyRange>& ranges) {
    const auto plain = [](const SegmentPlan& plan) {
        return !plan.skipped && plan.factor == 1.0 && plan.frames == plan.source_count;
    };
    std::vector<FrameStretch> stretches;
    bool open = false;
    for (const SegmentPlan& plan : plans) {
        const long long a = plan.first_frame, b = a + plan.source_count;
        if (plain(plan) && open && stretches.back().second == a) {
            stretches.back().second = b;
        } else if (plain(plan)) {
            stretches.push_back({a, b});
        }
        open = plain(plan);
    }
    ranges = copy_ranges(stretches, copy.groups);
    std::vector<std::vector<CopiedSpan>> spans(plans.size());
    for (size_t i = 0; i < plans.size(); ++i) {
        if (!plain(plans[i])) continue;
        const long long a = plans[i].first_frame, b = a + plans[i].source_count;
        for (size_t r = 0; r < ranges.size(); ++r) {
            const long long from = std::max(a, ranges[r].frame);
            const long long to = std::min(b, ranges[r].frame + ranges[r].frames);
            if (from < to) spans[i].push_back({from - a, to - a, r});
        }
    }
    return spans;
}

// A piece of run `run` in the scratch folder: "pictures_00001_00003.ts"; with "%05d" as its
// number, the pattern the segment muxer numbers its files by.
std::string piece_path(const BuildFacts& f, const char* kind, size_t run,
                       const std::string& number) {
    return (std::filesystem::path(f.temp_dir) /
            (kind + fmt::zero_padded(static_cast<long long>(run) + 1, 5) + "_" + number + ".ts"))
        .string();
}

// The run of a build that copies pictures: its encoded pieces, each from a forced key frame, go
// to numbered files split at those key frames, and its sound to a file of its own.
std::vector<std::string> copying_args(GraphRun& run, const RunGraph& g, const RenderParams& p,
                                      const BuildFacts& f, const CopySource& copy,
                                      const std::string& seek, const std::string& read,
                                      size_t index) {
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    std::vector<std::string> a = run_head(run, g, p, seek, read);
    long long encoded = 0;
    if (g.pictures > 0) {
        // A key frame is forced at each piece's first frame: its time (on the output's clock,
        // copied spans included) is taken to the encoder's clock (a frame per tick) by rounding,
        // so the exact time is given, not one just before.
        std::string key_times, split_frames;
        long long at = 0;
        for (const PicturePiece& piece : run.pieces) {
            if (!piece.copied && encoded > 0) {
                key_times +=
                    (key_times.empty() ? "" : ",") + decimals6(static_cast<double>(at) * frame);
                split_frames += (split_frames.empty() ? "" : ",") + std::to_string(encoded);
            }
            if (!piece.copied) encoded += piece.frames;
            at += piece.frames;
        }
        // The graph gives every frame its place on the rate's grid, with the copied spans'
        // places left free: the frames pass with those times (a constant rate would fill the
        // free places with repeats).
        a.insert(a.end(), {"-map", "[v]", "-fps_mode", "passthrough", "-r", rate_text(f)});
        const std::vector<std::string> encoder = matching_encoder(copy, p.preset, p.crf);
        a.insert(a.end(), encoder.begin(), encoder.end());
        if (!key_times.empty()) a.insert(a.end(), {"-force_key_frames", key_times});
        a.insert(a.end(), {"-f", "segment", "-segment_format", "mpegts"});
        add_splits(a, split_frames);
        a.push_back(piece_path(f, "pictures_", index, "%05d"));
    }
    if (g.tracks > 0) {
        for (size_t t = 0; t < g.tracks; ++t) a.insert(a.end(), {"-map", sound_output(t)});
        run.sound_path =
            (std::filesystem::path(f.temp_dir) /
             ("sound_" + fmt::zero_padded(static_cast<long long>(index) + 1, 5) + ".mov"))
                .string();
        a.insert(a.end(), {"-c:a", "pcm_s16le", run.sound_path});
    }
    if (g.pictures == 0 && g.tracks == 0) a.clear();
    return a;
}

// Of a run over timeline[first, last), where its reads start and end on the frame grid: the
// kept segments' first frame and the frame after the last (as a clip of its own would read
// them), and how many kept segments it holds.
struct RunSpan {
    long long start = 0;
    long long end = 0;
    size_t kept = 0;
};

long long first_frame(const Segment& seg, const BuildFacts& f) {
    return scoring::frame_span(seg.start, seg.end, 1.0, f.rate_num, f.rate_den, f.source_frames)
        .first;
}

RunSpan span_of(const Timeline& timeline, size_t first, const std::vector<SegmentPlan>& plans,
                const BuildFacts& f) {
    RunSpan span;
    for (size_t k = 0; k < plans.size(); ++k) {
        if (plans[k].skipped) continue;
        if (span.kept++ == 0) span.start = first_frame(timeline[first + k], f);
        span.end = plans[k].first_frame + plans[k].source_count;
    }
    return span;
}

GraphRun make_run(const Timeline& timeline, size_t first, size_t last,
                  std::vector<SegmentPlan> plans, const RenderParams& p, const BuildFacts& f,
                  const std::string& out, bool whole, size_t index, const CopySource* copy) {
    GraphRun run;
    run.first = first;
    run.last = last;
    const RunSpan span = span_of(timeline, first, plans, f);
    const long long before = frames_before(span.start);
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    const std::vector<std::vector<CopiedSpan>> copied =
        copy ? copied_spans(plans, *copy, run.copies)
             : std::vector<std::vector<CopiedSpan>>(plans.size());
    // The cut segments between kept ones take part too: their stretch of the read is thrown away.
    std::vector<GraphPart> parts;
    size_t kept = 0;
    for (size_t k = 0; k < plans.size(); ++k) {
        if (plans[k].skipped && (kept == 0 || kept == span.kept)) continue;
        parts.push_back({&plans[k], first_frame(timeline[first + k], f) - span.start, copied[k]});
        kept += plans[k].skipped ? 0 : 1;
        run.out_dur += plans[k].skipped ? 0.0 : plans[k].clip_dur;
    }
    const RunGraph g = run_graph(parts, f, before, copy != nullptr);
    run.graph_path = (std::filesystem::path(f.temp_dir) /
                      ("graph_" + fmt::zero_padded(static_cast<long long>(index) + 1, 5) + ".txt"))
                         .string();
    run.graph = g.text;
    run.pieces = g.pieces;
    const std::string seek =
        decimals6(static_cast<double>(span.start - before) * frame + f.picture_start);
    const std::string read =
        decimals6(static_cast<double>(before + span.end - span.start + 1) * frame);
    run.args = copy ? copying_args(run, g, p, f, *copy, seek, read, index)
                    : run_args(run, g, p, f, seek, read,
                               whole ? media::tool_path(out) : part_path(f, index), whole);
    run.plans = std::move(plans);
    return run;
}

}  // namespace

std::string part_path(const BuildFacts& f, size_t index) {
    return (std::filesystem::path(f.temp_dir) /
            ("part_" + fmt::zero_padded(static_cast<long long>(index) + 1, 5) + ".mov"))
        .string();
}

std::string copied_piece_path(const BuildFacts& f, size_t run, size_t range) {
    return piece_path(f, "copied_", run, fmt::zero_padded(static_cast<long long>(range), 5));
}

std::string encoded_piece_path(const BuildFacts& f, size_t run, size_t piece) {
    return piece_path(f, "pictures_", run, fmt::zero_padded(static_cast<long long>(piece), 5));
}

std::vector<std::string> copy_pass_command(const RenderParams& p, const BuildFacts& f,
                                           const GraphRun& run, size_t index) {
    // The packets of the ranges pass (the bitstream filter drops the others, counting every
    // packet from 0 in decoding order); each range starts a file of its own.
    std::string keep, splits;
    long long passed = 0;
    for (const CopyRange& r : run.copies) {
        keep += std::string(keep.empty() ? "" : "+") + "between(n\\," + std::to_string(r.packet) +
                "\\," + std::to_string(r.packet + r.frames - 1) + ")";
        if (passed > 0) splits += (splits.empty() ? "" : ",") + std::to_string(passed);
        passed += r.frames;
    }
    std::vector<std::string> a = {media::FFMPEG,
                                  "-y",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-nostats",
                                  "-i",
                                  media::tool_path(p.input_path),
                                  "-map",
                                  "0:v:0",
                                  "-c:v",
                                  "copy",
                                  "-copyinkf",
                                  "-copypriorss",
                                  "1",
                                  "-bsf:v",
                                  "noise=drop=not(" + keep + ")",
                                  "-f",
                                  "segment",
                                  "-segment_format",
                                  "mpegts"};
    add_splits(a, splits);
    a.push_back(piece_path(f, "copied_", index, "%05d"));
    return a;
}

std::vector<GraphRun> one_graph_runs(const Timeline& timeline, const RenderParams& p,
                                     const BuildFacts& f, const std::string& out,
                                     const CopySource* copy) {
    const size_t most = static_cast<size_t>(std::max(1, p.one_graph_size));
    // The ranges first: each closes once it holds `most` kept segments; cut segments after the
    // last kept one go with the run before them.
    std::vector<std::pair<size_t, size_t>> ranges;
    std::vector<std::vector<SegmentPlan>> plans;
    double cursor = 0.0;
    size_t begin = 0, kept = 0;
    std::vector<SegmentPlan> current;
    for (size_t i = 0; i < timeline.size(); ++i) {
        SegmentPlan plan = plan_segment(timeline[i], static_cast<int>(i + 1), p, f, cursor);
        cursor = plan.next_music_cursor;
        kept += plan.skipped ? 0 : 1;
        current.push_back(std::move(plan));
        if (kept == most) {
            ranges.emplace_back(begin, i + 1);
            plans.push_back(std::move(current));
            current.clear();
            begin = i + 1;
            kept = 0;
        }
    }
    if (kept > 0 || ranges.empty()) {
        ranges.emplace_back(begin, timeline.size());
        plans.push_back(std::move(current));
    } else if (!current.empty()) {
        ranges.back().second = timeline.size();
        for (SegmentPlan& plan : current) plans.back().push_back(std::move(plan));
    }
    std::vector<GraphRun> runs;
    bool any = false;
    for (const auto& ps : plans) {
        for (const SegmentPlan& plan : ps) any = any || !plan.skipped;
    }
    if (!any) return runs;
    for (size_t r = 0; r < ranges.size(); ++r) {
        runs.push_back(make_run(timeline, ranges[r].first, ranges[r].second, std::move(plans[r]), p,
                                f, out, ranges.size() == 1, r, copy));
    }
    return runs;
}

double progress_seconds(std::string_view line) {
    constexpr std::string_view key = "out_time_us=";
    if (line.substr(0, key.size()) != key) return -1.0;
    const auto us = text::parse_int(text::trim(line.substr(key.size())));
    return us && *us >= 0 ? static_cast<double>(*us) / 1e6 : -1.0;
}

}  // namespace brelvik::render
