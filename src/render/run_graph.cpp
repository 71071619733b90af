#include "run_graph.h"

#include <algorithm>

#include "chains.h"
#include "common/numfmt.h"
#include "common/text.h"

namespace brelvik::render {
namespace {

using fmt::fixed;
using text::replace_all;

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
    // Whether the picture is concatenated alone (its copied spans left out).
    bool alone = false;
    bool picture_alone() const { return alone; }
    long long covered = 0;  // frames of the read the parts cover

    explicit Gathered(size_t t) : tracks_in(t), sound(t), branch(t, 0) {}

    void add(const SegmentPlan& plan, long long at, double frame, const BuildFacts& f,
             const std::vector<CopiedSpan>& copied = {}) {
        time_points.push_back(decimals6(static_cast<double>(at) * frame));
        covered = std::max(covered, at + plan.source_count);
        // A music part's stretch rides on the recording's own sound, muted (see add_main_track).
        const bool source = !plan.skipped && (plan.sound == SoundFrom::Recording ||
                                              (plan.sound == SoundFrom::Music && f.src_has_audio));
        const bool has_audio = !plan.skipped && plan.sound != SoundFrom::Nothing;
        sound[0].push_back(source);
        for (size_t t = 1; t < tracks_in; ++t) sound[t].push_back(has_audio);
        if (plan.skipped) {
            empty_branch(at, "[vc" + std::to_string(frame_points.size() + 1) + "]");
            return;
        }
        const std::string key = std::to_string(++n);
        add_picture(plan, at, f, copied, key);
        if (!has_audio) return;
        add_main_track(plan, key, f);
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
            add_encoded(at, speed_chain(plan.factor, f, plan.frames, Padding::BelowOne),
                        plan.frames, "[v" + key + "]");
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
                  ")," + speed_chain(1.0, f, kept, Padding::BelowOne) + label + ";";
        inputs += label;
        video_inputs += label;
    }

    // The main track: the source's sound, a music stretch, or silence; every piece in one format,
    // as the clips are made when joined.
    void add_main_track(const SegmentPlan& plan, const std::string& key, const BuildFacts& f) {
        const std::string uniform =
            f.uniform_audio ? ",aformat=sample_rates=48000:channel_layouts=stereo" : "";
        switch (plan.sound) {
            case SoundFrom::Recording:
                pieces += "[sa" + std::to_string(++branch[0]) + "]asetpts=PTS-STARTPTS," +
                          plan.audio_body;
                break;
            case SoundFrom::Music:
                if (f.src_has_audio) {
                    // Mixed onto the part's own sound, muted at its speed: the recording's sound
                    // then carries every part, so that it is read in step with the picture. A
                    // stretch that stood on its own would be ready at once, and the picture of
                    // the parts after it would be decoded ahead and held until it was done.
                    pieces += "[sa" + std::to_string(++branch[0]) + "]asetpts=PTS-STARTPTS," +
                              plan.audio_body + "[m" + key + "];[mu" + std::to_string(++music) +
                              "]" + plan.music_body + "[n" + key + "];[m" + key + "][n" + key +
                              "]amix=inputs=2:duration=first:normalize=0";
                } else {
                    pieces += "[mu" + std::to_string(++music) + "]" + plan.music_body;
                }
                break;
            case SoundFrom::Silence:
            case SoundFrom::Nothing:
                pieces += silence_of(decimals6(plan.clip_dur));
                break;
        }
        pieces += uniform + "[a" + key + "];";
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
        ",atrim=start=" + decimals6(static_cast<double>(before) * frame) + ",asetpts=PTS-STARTPTS";
    // The read is padded once, to the frames its parts cover, so that no part pads its own.
    std::string heads =
        divide("[0:v]" + on_grid(f) + ",trim=start_frame=" + std::to_string(before) +
                   ",setpts=PTS-STARTPTS," + padded_to(g.covered),
               false, "sv", g.frame_points, g.video);
    for (size_t t = 0; t < g.tracks_in; ++t) {
        heads += divide(sound_from_seek(track_label(t)) + sound_start, true,
                        t == 0 ? std::string("sa") : "x" + std::to_string(t) + "_", g.time_points,
                        g.sound[t]);
    }
    return heads + split(kMusicInput, "asplit", "mu", g.music);
}

// Puts the picture concatenated alone on the output's frame grid, frame by frame, with the
// copied spans' frames left free between its pieces: the picture's clock then runs with the
// sound's, so that neither output waits for the other and nothing piles up between them. (The
// pieces' own time stamps may round a frame early, and an empty piece moves those after it.)
std::string retime(const Gathered& g, const BuildFacts& f) {
    std::string shifts;
    long long encoded = 0;
    for (const PicturePiece& piece : g.picture_pieces) {
        if (!piece.copied) {
            encoded += piece.frames;
        } else {
            shifts += "+" + std::to_string(piece.frames) +
                      (encoded == 0 ? std::string() : "*gte(N\\," + std::to_string(encoded) + ")");
        }
    }
    return ",settb=" + std::to_string(f.rate_den) + "/" + std::to_string(f.rate_num) + ",setpts=N" +
           shifts;
}

std::string closing(const Gathered& g, const BuildFacts& f, bool copying) {
    std::string text;
    if (!copying) {
        text = g.inputs + "concat=n=" + std::to_string(g.n) + ":v=1:a=" + std::to_string(g.tracks) +
               "[v]";
        for (size_t t = 0; t < g.tracks; ++t) text += sound_output(t);
        return text;
    }
    // The picture and the sound are concatenated apart: the copied spans take no part.
    if (g.picture > 0) {
        text += g.video_inputs + "concat=n=" + std::to_string(g.picture) + ":v=1:a=0" +
                retime(g, f) + "[v]";
    }
    if (g.tracks > 0) {
        text += std::string(g.picture > 0 ? ";" : "") + g.sound_inputs +
                "concat=n=" + std::to_string(g.n) + ":v=0:a=" + std::to_string(g.tracks);
        for (size_t t = 0; t < g.tracks; ++t) text += sound_output(t);
    }
    return text;
}

}  // namespace

std::string sound_output(size_t t) {
    return "[a" + std::string(t ? std::to_string(t + 1) : "") + "c]";
}

RunGraph run_graph(const std::vector<GraphPart>& parts, const BuildFacts& f, long long before,
                   bool copying) {
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    const auto gather = [&](bool alone) {
        Gathered g(std::max<size_t>(1, f.kept_tracks.size()));
        g.alone = alone;
        for (const GraphPart& part : parts) g.add(*part.plan, part.at, frame, f, part.copied);
        return g;
    };
    Gathered g = gather(copying);
    // A run whose picture is all copied encodes none: its graph reads no picture.
    const bool encodes = std::any_of(g.picture_pieces.begin(), g.picture_pieces.end(),
                                     [](const PicturePiece& piece) { return !piece.copied; });
    if (copying && !encodes) g = gather(false);
    RunGraph graph;
    graph.text = heads_of(g, f, before, frame) + g.pieces + closing(g, f, copying);
    if (copying) graph.pieces = g.picture_pieces;
    graph.pictures = g.picture;
    graph.tracks = g.tracks;
    graph.music = g.music;
    return graph;
}

}  // namespace brelvik::render
