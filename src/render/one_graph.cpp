#include "one_graph.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/numfmt.h"
#include "common/text.h"
#include "export.h"
#include "media/tools.h"

namespace brelvik::render {
namespace {

using fmt::fixed;
using text::replace_all;

// Seconds as the segment encodes write them (milliseconds), for exact differences.
long long millis(double seconds) {
    return std::llround(seconds * 1000.0);
}
std::string seconds_text(long long ms) {
    return fixed(static_cast<double>(ms) / 1000.0, 3);
}

// One graph's labels: every input the segment encodes read ("[0:v]", "[0:a]", "[0:a:N]",
// "[1:a]…") becomes a branch of that input, cut to the segment's span.
struct Branches {
    int video = 0;
    int audio = 0;
    std::vector<int> kept;  // per kept track from the second on
    int music = 0;
};

// The segment's graph rewritten to read its span from the run's input (which starts at
// `run_start_ms`) and to write labelled outputs for the concatenation.
std::string segment_graph(const SegmentPlan& plan, const Segment& seg, int n,
                          long long run_start_ms, const BuildFacts& f, Branches& b) {
    const long long start = millis(seg.start) - run_start_ms;
    const std::string a = seconds_text(start);
    const std::string d = seconds_text(millis(plan.base_dur));
    const std::string key = std::to_string(n);
    std::string g = plan.filter_graph;
    // Kept tracks first: their labels contain the main track's.
    for (size_t t = f.kept_tracks.size(); t-- > 1;) {
        const std::string in = "[0:a:" + std::to_string(t) + "]";
        if (g.find(in) == std::string::npos) continue;
        g = replace_all(g, in,
                        "[x" + std::to_string(t) + "_" + std::to_string(++b.kept[t - 1]) +
                            "]atrim=start=" + a + ":duration=" + d + ",asetpts=PTS-" + a + "/TB,");
        // A kept track keeps its channels (the graph's output would otherwise be negotiated).
        const int channels = f.kept_tracks[t].channels;
        const std::string layout = channels == 1   ? ",aformat=channel_layouts=mono"
                                   : channels == 2 ? ",aformat=channel_layouts=stereo"
                                                   : "";
        g = replace_all(g, "[a" + std::to_string(t + 1) + "]",
                        layout + "[a" + key + "x" + std::to_string(t + 1) + "]");
    }
    if (g.find("[0:v]") != std::string::npos) {
        g = replace_all(g, "[0:v]",
                        "[sv" + std::to_string(++b.video) + "]trim=start=" + a + ":duration=" + d +
                            ",setpts=PTS-" + a + "/TB,");
    }
    if (g.find("[0:a]") != std::string::npos) {
        g = replace_all(g, "[0:a]",
                        "[sa" + std::to_string(++b.audio) + "]atrim=start=" + a + ":duration=" + d +
                            ",asetpts=PTS-" + a + "/TB,");
    }
    if (g.find("[1:a]asetpts=N/SR/TB,") != std::string::npos) {
        g = replace_all(g, "[1:a]asetpts=N/SR/TB,", "[mu" + std::to_string(++b.music) + "]");
    }
    g = replace_all(g, "[v]", "[v" + key + "]");
    // Every piece of the main track in one format, as the clips are made when joined.
    g = replace_all(
        g, "[a]",
        std::string(f.uniform_audio ? ",aformat=sample_rates=48000:channel_layouts=stereo" : "") +
            "[a" + key + "]");
    return g;
}

// Divides an input of the recording at the starts of the run's segments (milliseconds from the
// run's start), so that every frame goes to the one branch whose span holds it:
// "[0:v]segment=timestamps=5|7.5[sv1][no_v2][sv2];[no_v2]nullsink;". A segment that does not read
// the input (cut, or sound replaced by music) has its span thrown away. Nothing when no segment
// reads it.
std::string divide(const std::string& input, bool audio, const std::string& prefix,
                   const std::vector<long long>& starts_ms, const std::vector<bool>& reads) {
    if (std::find(reads.begin(), reads.end(), true) == reads.end()) return {};
    std::string outputs, sinks, times;
    int n = 0;
    for (size_t k = 0; k < reads.size(); ++k) {
        if (k > 0) times += (k > 1 ? "|" : "") + seconds_text(starts_ms[k]);
        if (reads[k]) {
            outputs += "[" + prefix + std::to_string(++n) + "]";
        } else {
            const std::string unused = "no_" + prefix + std::to_string(k + 1);
            outputs += "[" + unused + "]";
            sinks += "[" + unused + "]" + (audio ? "anullsink;" : "nullsink;");
        }
    }
    if (reads.size() == 1) return input + (audio ? "anull" : "null") + outputs + ";";
    return input + (audio ? "asegment" : "segment") + "=timestamps=" + times + outputs + ";" +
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

GraphRun make_run(const Timeline& timeline, size_t first, size_t last,
                  std::vector<SegmentPlan> plans, const RenderParams& p, const BuildFacts& f,
                  const std::string& out, bool whole, size_t index) {
    GraphRun run;
    run.first = first;
    run.last = last;
    long long start_ms = -1, end_ms = 0;
    for (size_t i = first; i < last; ++i) {
        const SegmentPlan& plan = plans[i - first];
        if (plan.skipped) continue;
        if (start_ms < 0) start_ms = millis(timeline[i].start);
        end_ms = millis(timeline[i].start) + millis(plan.base_dur);
        run.out_dur += plan.clip_dur;
    }
    Branches b;
    b.kept.assign(f.kept_tracks.empty() ? 0 : f.kept_tracks.size() - 1, 0);
    std::string pieces, inputs;
    int n = 0;
    bool audio = false;
    for (size_t i = first; i < last; ++i) {
        const SegmentPlan& plan = plans[i - first];
        if (plan.skipped) continue;
        ++n;
        pieces += segment_graph(plan, timeline[i], n, start_ms, f, b) + ";";
        audio = plan.filter_graph.find("[a]") != std::string::npos;
        inputs += "[v" + std::to_string(n) + "]";
        if (audio) inputs += "[a" + std::to_string(n) + "]";
        for (size_t t = 1; audio && t < f.kept_tracks.size(); ++t)
            inputs += "[a" + std::to_string(n) + "x" + std::to_string(t + 1) + "]";
    }
    const size_t tracks = audio ? std::max<size_t>(1, f.kept_tracks.size()) : 0;
    // The segments from the first kept one to the last: where each starts in the run's input and
    // which inputs it reads (in the order segment_graph numbers its branches).
    std::vector<long long> starts;
    std::vector<bool> video, sound;
    std::vector<std::vector<bool>> others(f.kept_tracks.size());
    for (size_t i = first; i < last; ++i) {
        const long long at = millis(timeline[i].start) - start_ms;
        if (at < 0 || millis(timeline[i].start) >= end_ms) continue;
        const SegmentPlan& plan = plans[i - first];
        const auto reads = [&](const std::string& label) {
            return !plan.skipped && plan.filter_graph.find(label) != std::string::npos;
        };
        starts.push_back(at);
        video.push_back(reads("[0:v]"));
        sound.push_back(reads("[0:a]"));
        for (size_t t = 1; t < f.kept_tracks.size(); ++t)
            others[t].push_back(reads("[0:a:" + std::to_string(t) + "]"));
    }
    std::string heads = divide("[0:v]", false, "sv", starts, video) +
                        divide("[0:a]", true, "sa", starts, sound) +
                        split("[1:a]asetpts=N/SR/TB,", "asplit", "mu", b.music);
    for (size_t t = 1; t < f.kept_tracks.size(); ++t) {
        heads += divide("[0:a:" + std::to_string(t) + "]", true, "x" + std::to_string(t) + "_",
                        starts, others[t]);
    }
    run.graph = heads + pieces + inputs + "concat=n=" + std::to_string(n) +
                ":v=1:a=" + std::to_string(tracks) + "[v]";
    for (size_t t = 0; t < tracks; ++t)
        run.graph += "[a" + std::string(t ? std::to_string(t + 1) : "") + "c]";
    run.graph_path = (std::filesystem::path(f.temp_dir) /
                      ("graph_" + fmt::zero_padded(static_cast<long long>(index) + 1, 5) + ".txt"))
                         .string();

    auto& a = run.args;
    a = {media::FFMPEG,  "-y",
         "-hide_banner", "-loglevel",
         "error",        "-nostats",
         "-progress",    "pipe:1",
         "-ss",          seconds_text(start_ms),
         "-t",           seconds_text(end_ms - start_ms),
         "-i",           media::tool_path(p.input_path)};
    if (b.music > 0)
        a.insert(a.end(), {"-stream_loop", "-1", "-i", media::tool_path(p.music_path)});
    a.insert(a.end(), {"-filter_complex_script", run.graph_path, "-map", "[v]"});
    for (size_t t = 0; t < tracks; ++t)
        a.insert(a.end(), {"-map", "[a" + std::string(t ? std::to_string(t + 1) : "") + "c]"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", p.preset, "-crf", std::to_string(p.crf)});
    if (tracks > 0 && whole) {
        a.insert(a.end(), {"-c:a", "aac", "-b:a", p.ab});
        const std::vector<std::string> names = kept_track_names(f.kept_tracks);
        a.insert(a.end(), names.begin(), names.end());
    } else if (tracks > 0) {
        a.insert(a.end(), {"-c:a", "pcm_s16le"});
    }
    a.insert(a.end(),
             {"-movflags", "+faststart", whole ? media::tool_path(out) : part_path(f, index)});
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
