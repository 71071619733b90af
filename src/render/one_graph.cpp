#include "one_graph.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/numfmt.h"
#include "common/text.h"
#include "export.h"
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

using fmt::fixed;
using text::replace_all;

std::string f6(double v) {
    return fixed(v, 6);
}

// Divides a stream at the starts of the run's segments (`points`: frames for the picture,
// seconds for sound, from the run's start), so that every frame and sample goes to the one
// branch whose span holds it: "[0:v]…,segment=frames=125|188[sv1][no_v2][sv2];[no_v2]nullsink;".
// A segment that does not read the stream (cut, or sound replaced by music) has its span thrown
// away. Nothing when no segment reads it.
std::string divide(const std::string& head, bool audio, const std::string& prefix,
                   const std::vector<std::string>& points, const std::vector<bool>& reads) {
    if (std::find(reads.begin(), reads.end(), true) == reads.end()) return {};
    std::string outputs, sinks, times;
    int n = 0;
    for (size_t k = 0; k < reads.size(); ++k) {
        if (k > 0) times += (k > 1 ? "|" : "") + points[k];
        if (reads[k]) {
            outputs += "[" + prefix + std::to_string(++n) + "]";
        } else {
            const std::string unused = "no_" + prefix + std::to_string(k + 1);
            outputs += "[" + unused + "]";
            sinks += "[" + unused + "]" + (audio ? "anullsink;" : "nullsink;");
        }
    }
    if (reads.size() == 1) return head + (audio ? ",anull" : ",null") + outputs + ";";
    return head + (audio ? ",asegment=timestamps=" : ",segment=frames=") + times + outputs + ";" +
           sinks;
}

// "[1:a]asetpts=N/SR/TB,asplit=3[mu1][mu2][mu3];" (nothing when no branch reads the input).
std::string split(const std::string& input, const char* filter, const std::string& prefix,
                  int count) {
    if (count == 0) return {};
    std::string s = input + filter + "=" + std::to_string(count);
    for (int i = 1; i <= count; ++i) s += "[" + prefix + std::to_string(i) + "]";
    return s + ";";
}

std::string track_label(size_t t) {
    return t == 0 ? std::string("[0:a]") : "[0:a:" + std::to_string(t) + "]";
}

// Of a segment, the frames (from its first) copied from the recording, and the run's copy range
// they belong to.
struct CopiedSpan {
    long long from = 0;
    long long to = 0;
    size_t range = 0;
};

// A run's graph, gathered segment by segment: where the streams are divided, which branches
// read them, the pieces after the division, and the inputs of the final concat. When pictures
// are copied, the picture is divided further (its copied spans thrown away) and the picture and
// the sound are concatenated apart.
struct Gathered {
    size_t tracks_in;  // the sound tracks read (at least one)
    std::vector<std::string> frame_points, time_points;
    std::vector<bool> video;
    std::vector<std::vector<bool>> sound;  // per track, per segment
    std::string pieces, inputs, video_inputs, sound_inputs;
    int n = 0, music = 0, picture = 0;
    std::vector<int> branch;  // per track, the branches used so far
    size_t tracks = 0;        // the sound tracks the run outputs
    std::vector<PicturePiece> picture_pieces;
    // When the picture is concatenated alone: what puts the concatenated picture back on the frame
    // grid, frame by frame (the pieces' own time stamps may round a frame early, and an empty
    // piece moves those after it, which the sound would otherwise cover).
    std::string retime;
    bool picture_alone() const { return !retime.empty(); }

    explicit Gathered(size_t t) : tracks_in(t), sound(t), branch(t, 0) {}

    void add(const SegmentPlan& plan, long long at, double frame, const BuildFacts& f,
             const std::vector<CopiedSpan>& copied = {}) {
        time_points.push_back(f6(static_cast<double>(at) * frame));
        const bool source = !plan.skipped && !plan.uses_music &&
                            plan.filter_graph.find("[0:a]") != std::string::npos;
        const bool has_audio = !plan.skipped && plan.filter_graph.find("[a]") != std::string::npos;
        sound[0].push_back(source);
        for (size_t t = 1; t < tracks_in; ++t) sound[t].push_back(has_audio);
        if (plan.skipped) {
            empty_branch(at, "[vc" + std::to_string(frame_points.size() + 1) + "]");
            return;
        }
        const std::string key = std::to_string(++n);
        add_picture(plan, at, f, copied, key);
        if (!has_audio) return;
        add_main_track(plan, key, source, f);
        add_kept_tracks(plan, key, f);
        tracks = tracks_in;
    }

  private:
    // The picture of a segment, read whole by one branch: its frames that are encoded, in order.
    void add_encoded(long long at, const std::string& body, long long frames,
                     const std::string& label) {
        frame_points.push_back(std::to_string(at));
        video.push_back(true);
        pieces += "[sv" + std::to_string(++picture) + "]setpts=PTS-STARTPTS," + body + label + ";";
        inputs += label;
        video_inputs += label;
        count_encoded(frames);
    }

    // A stretch of the picture that nothing shows: thrown away. When the picture is concatenated
    // alone it is an empty input of the concat instead, which takes it in turn (a null sink beside
    // the concat would leave the decoder's frames waiting in memory until the concat came by).
    void empty_branch(long long at, const std::string& label) {
        frame_points.push_back(std::to_string(at));
        video.push_back(picture_alone());
        if (!picture_alone()) return;
        pieces += "[sv" + std::to_string(++picture) + "]select=0" + label + ";";
        video_inputs += label;
    }

    void count_encoded(long long frames) {
        if (picture_pieces.empty() || picture_pieces.back().copied)
            picture_pieces.push_back({false, 0, 0});
        picture_pieces.back().frames += frames;
    }

    // The segment's picture: whole, or without its copied spans. Its branch drops the copied
    // frames itself (a branch of its own for each span would hold the decoder's frames in memory
    // while the others wait); the frames before and after a span become pieces of their own in
    // the output, each starting on a forced key frame.
    void add_picture(const SegmentPlan& plan, long long at, const BuildFacts& f,
                     const std::vector<CopiedSpan>& copied, const std::string& key) {
        if (copied.empty()) {
            add_encoded(at, plan.video_body, plan.frames, "[v" + key + "]");
            return;
        }
        long long from = 0, kept = 0;
        std::string dropped;
        for (const CopiedSpan& span : copied) {
            if (span.from > from) count_encoded(span.from - from);
            kept += span.from - from;
            dropped += std::string(dropped.empty() ? "" : "+") + "between(n\\," +
                       std::to_string(span.from) + "\\," + std::to_string(span.to - 1) + ")";
            const bool same = !picture_pieces.empty() && picture_pieces.back().copied &&
                              picture_pieces.back().range == span.range;
            if (!same) picture_pieces.push_back({true, 0, span.range});
            picture_pieces.back().frames += span.to - span.from;
            from = span.to;
        }
        if (from < plan.source_count) count_encoded(plan.source_count - from);
        kept += plan.source_count - from;
        const std::string label = "[v" + key + "]";
        if (kept == 0) {
            empty_branch(at, label);
            return;
        }
        frame_points.push_back(std::to_string(at));
        video.push_back(true);
        pieces += "[sv" + std::to_string(++picture) + "]setpts=PTS-STARTPTS,select=not(" + dropped +
                  ")," + speed_chain(1.0, f, kept) + label + ";";
        inputs += label;
        video_inputs += label;
    }

    // The main track: the source's sound, a music stretch, or silence; every piece in one format,
    // as the clips are made when joined.
    void add_main_track(const SegmentPlan& plan, const std::string& key, bool source,
                        const BuildFacts& f) {
        const std::string uniform =
            f.uniform_audio ? ",aformat=sample_rates=48000:channel_layouts=stereo" : "";
        if (source) {
            pieces += "[sa" + std::to_string(++branch[0]) + "]asetpts=PTS-STARTPTS," +
                      plan.audio_body + uniform + "[a" + key + "];";
        } else {
            const size_t label = plan.filter_graph.find("[a]");
            std::string chain = plan.filter_graph.substr(0, label);
            chain = chain.substr(chain.rfind(';') == std::string::npos ? 0 : chain.rfind(';') + 1);
            if (plan.uses_music) {
                chain = "[mu" + std::to_string(++music) + "]" +
                        chain.substr(std::string("[1:a]asetpts=N/SR/TB,").size());
            }
            pieces += chain + uniform + "[a" + key + "];";
        }
        inputs += "[a" + key + "]";
        sound_inputs += "[a" + key + "]";
    }

    // Kept tracks keep their channels (the graph's output would otherwise be negotiated).
    void add_kept_tracks(const SegmentPlan& plan, const std::string& key, const BuildFacts& f) {
        for (size_t t = 1; t < tracks_in; ++t) {
            const int channels = f.kept_tracks[t].channels;
            const std::string layout = channels == 1   ? ",aformat=channel_layouts=mono"
                                       : channels == 2 ? ",aformat=channel_layouts=stereo"
                                                       : "";
            const std::string prefix = "x" + std::to_string(t) + "_";
            pieces += "[" + prefix + std::to_string(++branch[t]) + "]asetpts=PTS-STARTPTS," +
                      plan.audio_body + layout + "[a" + key + "x" + std::to_string(t + 1) + "];";
            inputs += "[a" + key + "x" + std::to_string(t + 1) + "]";
            sound_inputs += "[a" + key + "x" + std::to_string(t + 1) + "]";
        }
    }
};

// The run's reads of its input, divided among the segments: the picture on the frame grid, each
// sound track from the seek, the music split among its stretches.
std::string heads_of(const Gathered& g, const BuildFacts& f, long long before, double frame) {
    const std::string sound_start =
        ",atrim=start=" + f6(static_cast<double>(before) * frame) + ",asetpts=PTS-STARTPTS";
    std::string heads =
        divide("[0:v]" + on_grid(f) + ",trim=start_frame=" + std::to_string(before) +
                   ",setpts=PTS-STARTPTS",
               false, "sv", g.frame_points, g.video);
    for (size_t t = 0; t < g.tracks_in; ++t) {
        heads += divide(sound_from_seek(track_label(t)) + sound_start, true,
                        t == 0 ? std::string("sa") : "x" + std::to_string(t) + "_", g.time_points,
                        g.sound[t]);
    }
    return heads + split("[1:a]asetpts=N/SR/TB,", "asplit", "mu", g.music);
}

std::string sound_output(size_t t) {
    return "[a" + std::string(t ? std::to_string(t + 1) : "") + "c]";
}

// The start of a run: the input read from `seek` for `read` seconds, the music when a piece
// uses it, and the graph's script.
std::vector<std::string> run_head(const GraphRun& run, const Gathered& g, const RenderParams& p,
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
std::vector<std::string> run_args(const GraphRun& run, const Gathered& g, const RenderParams& p,
                                  const BuildFacts& f, const std::string& seek,
                                  const std::string& read, const std::string& target, bool whole) {
    std::vector<std::string> a = run_head(run, g, p, seek, read);
    a.insert(a.end(), {"-map", "[v]"});
    for (size_t t = 0; t < g.tracks; ++t) a.insert(a.end(), {"-map", sound_output(t)});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", p.preset, "-crf", std::to_string(p.crf)});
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
std::vector<std::string> copying_args(GraphRun& run, const Gathered& g, const RenderParams& p,
                                      const BuildFacts& f, const CopySource& copy,
                                      const std::string& seek, const std::string& read,
                                      size_t index) {
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    std::vector<std::string> a = run_head(run, g, p, seek, read);
    long long encoded = 0;
    if (g.picture > 0) {
        // A key frame is forced at each piece's first frame: its time is taken to the encoder's
        // clock (a frame per tick) by rounding, so the exact time is given, not one just before.
        std::string key_times, split_frames;
        for (const PicturePiece& piece : run.pieces) {
            if (piece.copied) continue;
            if (encoded > 0) {
                key_times +=
                    (key_times.empty() ? "" : ",") + f6(static_cast<double>(encoded) * frame);
                split_frames += (split_frames.empty() ? "" : ",") + std::to_string(encoded);
            }
            encoded += piece.frames;
        }
        // Frames are numbered on the rate's grid as an MP4 would number them (the pieces' own
        // container would otherwise drop a frame whose rounded time repeats the one before).
        a.insert(a.end(), {"-map", "[v]", "-fps_mode", "cfr", "-r", rate_text(f)});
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
    run.progress_span = g.tracks > 0 ? run.out_dur : static_cast<double>(encoded) * frame;
    if (g.picture == 0 && g.tracks == 0) a.clear();
    return a;
}

GraphRun make_run(const Timeline& timeline, size_t first, size_t last,
                  std::vector<SegmentPlan> plans, const RenderParams& p, const BuildFacts& f,
                  const std::string& out, bool whole, size_t index, const CopySource* copy) {
    GraphRun run;
    run.first = first;
    run.last = last;
    // The kept segments' range on the frame grid: the run reads it once, from a few frames
    // before its first frame (as a clip of its own would).
    size_t from = last, to = first;
    for (size_t i = first; i < last; ++i) {
        if (plans[i - first].skipped) continue;
        from = std::min(from, i);
        to = i + 1;
        run.out_dur += plans[i - first].clip_dur;
    }
    const auto first_frame = [&](size_t i) {
        return scoring::frame_span(timeline[i].start, timeline[i].end, 1.0, f.rate_num, f.rate_den,
                                   f.source_frames)
            .first;
    };
    const SegmentPlan& closing = plans[to - 1 - first];
    const long long start = first_frame(from);
    const long long end = closing.first_frame + closing.source_count;
    const long long before = frames_before(start);
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    const std::vector<std::vector<CopiedSpan>> copied =
        copy ? copied_spans(plans, *copy, run.copies)
             : std::vector<std::vector<CopiedSpan>>(plans.size());

    const auto gather = [&](const std::string& retime) {
        Gathered g(std::max<size_t>(1, f.kept_tracks.size()));
        g.retime = retime;
        for (size_t i = from; i < to; ++i)
            g.add(plans[i - first], first_frame(i) - start, frame, f, copied[i - first]);
        return g;
    };
    Gathered g = gather(copy ? ",settb=" + std::to_string(f.rate_den) + "/" +
                                   std::to_string(f.rate_num) + ",setpts=N"
                             : std::string());
    // A run whose picture is all copied encodes none: its graph reads no picture.
    const bool encodes = std::any_of(g.picture_pieces.begin(), g.picture_pieces.end(),
                                     [](const PicturePiece& piece) { return !piece.copied; });
    if (copy && !encodes) g = gather({});
    run.graph_path = (std::filesystem::path(f.temp_dir) /
                      ("graph_" + fmt::zero_padded(static_cast<long long>(index) + 1, 5) + ".txt"))
                         .string();
    const std::string seek = f6(static_cast<double>(start - before) * frame + f.picture_start);
    const std::string read = f6(static_cast<double>(before + end - start + 1) * frame);
    run.plans = std::move(plans);
    if (copy) {
        // The picture and the sound are concatenated apart: the copied spans take no part.
        run.pieces = g.picture_pieces;
        run.graph = heads_of(g, f, before, frame) + g.pieces;
        if (g.picture > 0) {
            run.graph += g.video_inputs + "concat=n=" + std::to_string(g.picture) + ":v=1:a=0" +
                         g.retime + "[v]";
        }
        if (g.tracks > 0) {
            run.graph += std::string(g.picture > 0 ? ";" : "") + g.sound_inputs +
                         "concat=n=" + std::to_string(g.n) + ":v=0:a=" + std::to_string(g.tracks);
            for (size_t t = 0; t < g.tracks; ++t) run.graph += sound_output(t);
        }
        run.args = copying_args(run, g, p, f, *copy, seek, read, index);
        return run;
    }
    run.graph = heads_of(g, f, before, frame) + g.pieces + g.inputs +
                "concat=n=" + std::to_string(g.n) + ":v=1:a=" + std::to_string(g.tracks) + "[v]";
    for (size_t t = 0; t < g.tracks; ++t) run.graph += sound_output(t);
    run.args = run_args(run, g, p, f, seek, read,
                        whole ? media::tool_path(out) : part_path(f, index), whole);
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
