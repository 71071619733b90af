#include "segment_render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/numfmt.h"
#include "common/text.h"
#include "media/process.h"
#include "media/tools.h"
#include "scoring/autofit.h"
#include "scoring/frame_plan.h"

namespace brelvik::render {
namespace {

using fmt::fixed;
using fmt::general;

std::string f3(double v) {
    return fixed(v, 3);
}
std::string f6(double v) {
    return fixed(v, 6);
}

// The factors of the atempo stages: 2.0 or 0.5 each, then the remainder.
std::vector<double> atempo_stages(double speed) {
    std::vector<double> stages;
    double s = speed;
    while (s > 2.0) {
        stages.push_back(2.0);
        s /= 2.0;
    }
    while (s < 0.5) {
        stages.push_back(0.5);
        s /= 0.5;
    }
    stages.push_back(s);
    return stages;
}

}  // namespace

long long frames_before(long long first) {
    return std::min(first, 15LL);
}

std::string on_grid(const BuildFacts& f) {
    return "fps=" + rate_text(f) + ":start_time=0";
}

std::string speed_chain(double k, const BuildFacts& f, long long frames) {
    // Output frame j shows source frame floor(j x k): the picture at that moment. A factor
    // below 1 repeats frames instead.
    std::string chain;
    if (k > 1.0) {
        const std::string kt = general(k, 17);
        chain = "select=lt(ceil(n/" + kt + "-1e-9)*" + kt + "\\,n+1-1e-6),setpts=N*" +
                std::to_string(f.rate_den) + "/" + std::to_string(f.rate_num) + "/TB,";
    } else if (k < 1.0) {
        chain = "setpts=PTS/" + general(k, 17) + ",fps=" + rate_text(f) + ",";
    }
    return chain + "tpad=stop_mode=clone:stop=-1,trim=end_frame=" + std::to_string(frames);
}

std::string timed_tempo(double speed) {
    if (speed == 1.0) return {};
    // Over a recording's sound (never digital silence: game sound, a microphone's hiss) the
    // stages keep each sound where its picture is, within a few milliseconds, at every factor
    // and from the part's first sample on. Only sound that follows digital silence is pulled
    // early (by up to a stage's half window, 21 ms, as its search for the best overlap matches
    // silence anywhere); no delay is added for that, since it would put every other sound late.
    return atempo_chain(speed) + ",";
}

std::string atempo_chain(double speed) {
    std::string out;
    for (const double stage : atempo_stages(speed)) {
        if (!out.empty()) out += ",";
        out += "atempo=" + general(stage, 6);
    }
    return out;
}

std::string rate_text(const BuildFacts& f) {
    return std::to_string(f.rate_num) + "/" + std::to_string(f.rate_den);
}

std::string sound_from_seek(const std::string& input) {
    return input + "aresample=async=1:first_pts=0";
}

std::string output_tail(const std::string& output) {
    constexpr size_t kTail = 4000;
    if (output.size() <= kTail) return output;
    // Do not start inside a UTF-8 sequence.
    size_t start = output.size() - kTail;
    while (start < output.size() && (static_cast<unsigned char>(output[start]) & 0xC0) == 0x80)
        ++start;
    return output.substr(start);
}

namespace {

// The class's speed and audio mode; true when the class is cut.
bool choose_class(const Segment& seg, const RenderParams& p, SegmentPlan& plan) {
    if (seg.mark == MarkKind::Cut) return true;
    if (plays_as_spoken(seg) || seg.cls == SegmentClass::H) {
        plan.factor = plays_as_spoken(seg) ? 1.0 : p.speeds.speed_h;
        plan.audio_mode = "Source";
        return false;
    }
    const bool mid = seg.cls == SegmentClass::M;
    plan.factor = mid ? p.speeds.speed_m : p.speeds.speed_l;
    plan.audio_mode = mid ? p.audio_m_mode : p.audio_l_mode;
    return scoring::is_cut(mid ? p.speeds.behavior_m : p.speeds.behavior_l);
}

// Where a clip reads the source and the chains of its picture and sound (the sound's input
// still to be named).
struct ClipReads {
    std::string seek;
    std::string read;
    std::string video;   // the whole picture chain, "[v]" still to come
    std::string source;  // the sound's input and what comes before its tempo
    std::string tempo;   // at the speed, muted where not heard, timed to the picture
};

// Without a frame rate: the segment's seconds, sped up continuously.
ClipReads continuous_reads(const Segment& seg, const SegmentPlan& plan, bool heard) {
    return {f3(seg.start), f3(plan.base_dur), "[0:v]setpts=PTS/" + general(plan.factor, 6), "[0:a]",
            atempo_chain(plan.factor) + (heard ? "" : ",volume=0")};
}

// With a known frame rate the clip is cut on the recording's frame grid: its source frames are
// those the whole-frame plan gives it, every k-th of them is shown, and its sound is exactly as
// long as its picture. A part that starts between two frames of a variable-rate recording shows
// the frame before (the picture is first put on the rate's grid, holding each frame until the
// next), so a few frames before the part are read too.
ClipReads frame_reads(const Segment& seg, const BuildFacts& f, bool heard, SegmentPlan& plan) {
    const double k = plan.factor;
    const scoring::FrameSpan span =
        scoring::frame_span(seg.start, seg.end, k, f.rate_num, f.rate_den, f.source_frames);
    const double frame = static_cast<double>(f.rate_den) / static_cast<double>(f.rate_num);
    plan.frames = span.frames;
    plan.first_frame = span.first;
    plan.source_count = span.count;
    plan.clip_dur = static_cast<double>(span.frames) * frame;
    const long long before = frames_before(span.first);
    plan.video_body = speed_chain(k, f, plan.frames);
    const std::string fit =
        "atrim=duration=" + f6(plan.clip_dur) + ",apad=whole_dur=" + f6(plan.clip_dur);
    plan.audio_body = timed_tempo(k) + (heard ? "" : "volume=0,") + fit;
    ClipReads r;
    r.seek = f6(static_cast<double>(span.first - before) * frame + f.picture_start);
    r.read = f6(static_cast<double>(before + span.count + 1) * frame);
    r.video = "[0:v]" + on_grid(f) + ",trim=start_frame=" + std::to_string(before) +
              ":end_frame=" + std::to_string(before + span.count) + ",setpts=PTS-STARTPTS," +
              plan.video_body;
    // The sound of the part's own source frames only: the tempo's stages may shift a sound by
    // a few milliseconds, which at the part's end would bring in the next part's first sound.
    r.source =
        sound_from_seek("[0:a]") + ",atrim=start=" + f6(static_cast<double>(before) * frame) +
        ":end=" + f6(static_cast<double>(before + span.count) * frame) + ",asetpts=PTS-STARTPTS,";
    r.tempo = plan.audio_body;
    return r;
}

// The music's stretch for a muted part: taken by sample count from the endlessly looped music,
// so it continues exactly where the last one ended, also across the end of the music file.
std::string music_chain(const RenderParams& p, const SegmentPlan& plan, double music_cursor,
                        const std::string& clip_len) {
    const double fi = std::max(0.0, p.music_fade_in);
    const double fo = std::max(0.0, p.music_fade_out);
    const double fo_start = fo > 0 ? std::max(0.0, plan.clip_dur - fo) : plan.clip_dur;
    return "[1:a]asetpts=N/SR/TB,atrim=start=" + f3(music_cursor) + ":duration=" + clip_len +
           ",asetpts=N/SR/TB,afade=t=in:st=0:d=" + f3(fi) + ",afade=t=out:st=" + f3(fo_start) +
           ":d=" + f3(fo) + ",volume=" + f3(p.music_volume) + "[a]";
}

// The encode of a clip: its inputs, its graph's outputs, and the codecs.
std::vector<std::string> clip_args(const RenderParams& p, const BuildFacts& f,
                                   const SegmentPlan& plan, const ClipReads& r, bool has_audio,
                                   bool has_others, bool exact) {
    std::vector<std::string> a = {media::FFMPEG,
                                  "-y",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-ss",
                                  r.seek,
                                  "-t",
                                  r.read,
                                  "-i",
                                  media::tool_path(p.input_path)};
    if (plan.uses_music)
        a.insert(a.end(), {"-stream_loop", "-1", "-i", media::tool_path(p.music_path)});
    a.insert(a.end(), {"-filter_complex", plan.filter_graph, "-map", "[v]"});
    if (has_audio) a.insert(a.end(), {"-map", "[a]"});
    for (size_t t = 1; has_others && t < f.kept_tracks.size(); ++t)
        a.insert(a.end(), {"-map", "[a" + std::to_string(t + 1) + "]"});
    a.insert(a.end(), {"-c:v", "libx264", "-preset", p.preset, "-crf", std::to_string(p.crf),
                       "-movflags", "+faststart"});
    if (!has_audio) {
        a.push_back("-an");
    } else {
        // Exact clips carry their sound as PCM: AAC would add a start delay and whole-frame
        // padding to every clip, and the join would carry those into the output.
        if (exact) {
            a.insert(a.end(), {"-c:a", "pcm_s16le"});
        } else {
            a.insert(a.end(), {"-c:a", "aac", "-b:a", p.ab});
        }
        // Only the main track meets music; kept tracks keep their own channels.
        if (f.uniform_audio && !has_others) a.insert(a.end(), {"-ar", "48000", "-ac", "2"});
        if (f.uniform_audio && has_others) a.insert(a.end(), {"-ar:a:0", "48000", "-ac:a:0", "2"});
    }
    a.push_back(plan.clip_path);
    return a;
}

}  // namespace

SegmentPlan plan_segment(const Segment& seg, int idx, const RenderParams& p, const BuildFacts& f,
                         double music_cursor) {
    SegmentPlan plan;
    plan.next_music_cursor = music_cursor;
    const bool cut = choose_class(seg, p, plan);
    const std::string cls(
        1, seg.mark == MarkKind::Automatic ? class_letter(seg.cls) : static_cast<char>(seg.mark));
    const std::string head = std::to_string(idx) + "/" + std::to_string(f.total) + "  ";
    const std::string span = fixed(seg.start, 1) + "-" + fixed(seg.end, 1) + "s";
    if (cut) {
        plan.skipped = true;
        plan.log_line = "SKIP " + head + cls + "  " + span + "  (CUT)";
        return plan;
    }

    const double k = plan.factor;
    plan.base_dur = std::max(0.01, seg.end - seg.start);
    plan.out_dur = plan.base_dur / std::max(0.01, k);
    plan.clip_dur = plan.out_dur;
    plan.uses_music = plan.audio_mode == "Mute" && f.use_music && plan.out_dur > 0.05;
    const bool exact = f.rate_num > 0 && f.rate_den > 0;
    // The source's sound is heard (sped up like the picture), else muted or replaced by music.
    const bool heard =
        plays_as_spoken(seg) || seg.cls == SegmentClass::H || plan.audio_mode == "Speed";
    const ClipReads r =
        exact ? frame_reads(seg, f, heard, plan) : continuous_reads(seg, plan, heard);
    const std::string clip_len = exact ? f6(plan.clip_dur) : f3(plan.out_dur);

    std::string audio;
    if (plan.uses_music && !heard) {
        audio = music_chain(p, plan, music_cursor, clip_len);
        plan.next_music_cursor = music_cursor + plan.clip_dur;
    } else if (f.src_has_audio) {
        audio = r.source + r.tempo + "[a]";
    }
    // The source's other tracks, when kept: the same speed, silent wherever the main track is
    // muted or replaced by music.
    std::string others;
    for (size_t t = 1; !audio.empty() && t < f.kept_tracks.size(); ++t) {
        const std::string input = "[0:a:" + std::to_string(t) + "]";
        others += ";" + text::replace_all(r.source, "[0:a]", input) + r.tempo + "[a" +
                  std::to_string(t + 1) + "]";
    }
    if (audio.empty() && f.silent_fill) {
        audio = "anullsrc=r=48000:cl=stereo,atrim=duration=" + clip_len + "[a]";
    }
    const std::string video = r.video + "[v]";
    plan.filter_graph = audio.empty() ? video : video + ";" + audio + others;
    plan.clip_path = (std::filesystem::path(f.temp_dir) /
                      ("seg_" + fmt::zero_padded(idx, 5) + "_" + cls + (exact ? ".mov" : ".mp4")))
                         .string();
    plan.args = clip_args(p, f, plan, r, !audio.empty(), !others.empty(), exact);

    const std::string shown_cls = seg.mark == MarkKind::Keep ? "K" : seg.speech ? "S" : cls;
    const std::string mode =
        (plays_as_spoken(seg) || seg.cls == SegmentClass::H) ? "Source" : plan.audio_mode;
    plan.log_line = "OK " + head + shown_cls + "  " + span + "  " + general(k, 2) +
                    "x  audio=" + mode + (plan.uses_music ? " +music" : "");
    return plan;
}

void report_segment(const SegmentPlan& plan, int idx, int total, const JobReporter& reporter) {
    const double fraction = total > 0 ? static_cast<double>(idx) / total : 1.0;
    if (plan.skipped) {
        reporter.set_progress(fraction);
        reporter.log_line(plan.log_line);
    } else {
        reporter.log_line(plan.log_line);
        reporter.set_progress(fraction);
    }
}

}  // namespace brelvik::render
