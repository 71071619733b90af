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

// A run's graph, gathered segment by segment: where the streams are divided, which branches
// read them, the pieces after the division, and the inputs of the final concat.
struct Gathered {
    size_t tracks_in;  // the sound tracks read (at least one)
    std::vector<std::string> frame_points, time_points;
    std::vector<bool> video;
    std::vector<std::vector<bool>> sound;  // per track, per segment
    std::string pieces, inputs;
    int n = 0, music = 0, picture = 0;
    std::vector<int> branch;  // per track, the branches used so far
    size_t tracks = 0;        // the sound tracks the run outputs

    explicit Gathered(size_t t) : tracks_in(t), sound(t), branch(t, 0) {}

    void add(const SegmentPlan& plan, long long at, double frame, const BuildFacts& f) {
        frame_points.push_back(std::to_string(at));
        time_points.push_back(f6(static_cast<double>(at) * frame));
        video.push_back(!plan.skipped);
        const bool source = !plan.skipped && !plan.uses_music &&
                            plan.filter_graph.find("[0:a]") != std::string::npos;
        const bool has_audio = !plan.skipped && plan.filter_graph.find("[a]") != std::string::npos;
        sound[0].push_back(source);
        for (size_t t = 1; t < tracks_in; ++t) sound[t].push_back(has_audio);
        if (plan.skipped) return;
        const std::string key = std::to_string(++n);
        pieces += "[sv" + std::to_string(++picture) + "]setpts=PTS-STARTPTS," + plan.video_body +
                  "[v" + key + "];";
        inputs += "[v" + key + "]";
        if (!has_audio) return;
        add_main_track(plan, key, source, f);
        add_kept_tracks(plan, key, f);
        tracks = tracks_in;
    }

  private:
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

// The tool run: the input read from `seek` for `read` seconds, the graph's script, the codecs,
// and where it writes.
std::vector<std::string> run_args(const GraphRun& run, const Gathered& g, const RenderParams& p,
                                  const BuildFacts& f, const std::string& seek,
                                  const std::string& read, const std::string& target, bool whole) {
    std::vector<std::string> a = {media::FFMPEG,  "-y",
                                  "-hide_banner", "-loglevel",
                                  "error",        "-nostats",
                                  "-progress",    "pipe:1",
                                  "-ss",          seek,
                                  "-t",           read,
                                  "-i",           media::tool_path(p.input_path)};
    if (g.music > 0)
        a.insert(a.end(), {"-stream_loop", "-1", "-i", media::tool_path(p.music_path)});
    a.insert(a.end(), {"-filter_complex_script", run.graph_path, "-map", "[v]"});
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

GraphRun make_run(const Timeline& timeline, size_t first, size_t last,
                  std::vector<SegmentPlan> plans, const RenderParams& p, const BuildFacts& f,
                  const std::string& out, bool whole, size_t index) {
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

    Gathered g(std::max<size_t>(1, f.kept_tracks.size()));
    for (size_t i = from; i < to; ++i) g.add(plans[i - first], first_frame(i) - start, frame, f);
    run.graph = heads_of(g, f, before, frame) + g.pieces + g.inputs +
                "concat=n=" + std::to_string(g.n) + ":v=1:a=" + std::to_string(g.tracks) + "[v]";
    for (size_t t = 0; t < g.tracks; ++t) run.graph += sound_output(t);
    run.graph_path = (std::filesystem::path(f.temp_dir) /
                      ("graph_" + fmt::zero_padded(static_cast<long long>(index) + 1, 5) + ".txt"))
                         .string();
    run.args =
        run_args(run, g, p, f, f6(static_cast<double>(start - before) * frame + f.picture_start),
                 f6(static_cast<double>(before + end - start + 1) * frame),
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

std::vector<GraphRun> one_graph_runs(const Timeline& timeline, const RenderParams& p,
                                     const BuildFacts& f, const std::string& out) {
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
                                f, out, ranges.size() == 1, r));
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
