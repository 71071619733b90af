#include "segment_render.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "chains.h"
#include "common/numfmt.h"
#include "common/text.h"
#include "media/encoders.h"
#include "media/process.h"
#include "media/tools.h"
#include "scoring/autofit.h"
#include "scoring/frame_plan.h"

namespace brelvik::render {
namespace {

using fmt::fixed;
using fmt::general;

}  // namespace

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

// The class's speed and what is heard of it; true when the class is cut.
bool choose_class(const Segment& seg, const RenderParams& p, SegmentPlan& plan) {
    if (seg.mark == MarkKind::Cut) return true;
    if (plays_as_spoken(seg) || seg.cls == SegmentClass::H) {
        plan.factor = plays_as_spoken(seg) ? 1.0 : p.speeds.speed_h;
        plan.audio_mode = PartAudio::Source;
        return false;
    }
    const bool mid = seg.cls == SegmentClass::M;
    plan.factor = mid ? p.speeds.speed_m : p.speeds.speed_l;
    plan.audio_mode = (mid ? p.audio_m_mode : p.audio_l_mode) == scoring::AudioMode::Mute
                          ? PartAudio::Mute
                          : PartAudio::Speed;
    return (mid ? p.speeds.behavior_m : p.speeds.behavior_l) == scoring::Behavior::Cut;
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
    return {decimals3(seg.start), decimals3(plan.base_dur),
            "[0:v]setpts=PTS/" + general(plan.factor, 6), "[0:a]",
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
    const std::string fit = "atrim=duration=" + decimals6(plan.clip_dur) +
                            ",apad=whole_dur=" + decimals6(plan.clip_dur);
    plan.audio_body = timed_tempo(k) + (heard ? "" : "volume=0,") + fit;
    ClipReads r;
    r.seek = decimals6(static_cast<double>(span.first - before) * frame + f.picture_start);
    r.read = decimals6(static_cast<double>(before + span.count + 1) * frame);
    r.video = "[0:v]" + on_grid(f) + ",trim=start_frame=" + std::to_string(before) +
              ":end_frame=" + std::to_string(before + span.count) + ",setpts=PTS-STARTPTS," +
              plan.video_body;
    // The sound of the part's own source frames only: the tempo's stages may shift a sound by
    // a few milliseconds, which at the part's end would bring in the next part's first sound.
    r.source = sound_from_seek("[0:a]") +
               ",atrim=start=" + decimals6(static_cast<double>(before) * frame) +
               ":end=" + decimals6(static_cast<double>(before + span.count) * frame) +
               ",asetpts=PTS-STARTPTS,";
    r.tempo = plan.audio_body;
    return r;
}

}  // namespace

StretchCut cut_stretch(double start, double end, const BuildFacts& f) {
    const Segment seg{start, end, SegmentClass::H, false, MarkKind::Keep};
    SegmentPlan plan;
    plan.base_dur = end - start;
    plan.out_dur = plan.base_dur;
    const bool exact = f.rate_num > 0 && f.rate_den > 0;
    const ClipReads r = exact ? frame_reads(seg, f, true, plan) : continuous_reads(seg, plan, true);
    StretchCut cut;
    cut.seek = r.seek;
    cut.read = r.read;
    cut.video = r.video;
    cut.sound = r.source + r.tempo;
    if (!cut.sound.empty() && cut.sound.back() == ',') cut.sound.pop_back();
    cut.length = exact ? plan.clip_dur : plan.base_dur;
    return cut;
}

namespace {

// The encode of a clip: its inputs, its graph's outputs, and the codecs.
std::vector<std::string> clip_args(const RenderParams& p, const BuildFacts& f,
                                   const SegmentPlan& plan, const ClipReads& r, bool has_others,
                                   bool exact) {
    const bool has_audio = plan.sound != SoundFrom::Nothing;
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
    if (plan.uses_music())
        a.insert(a.end(), {"-stream_loop", "-1", "-i", media::tool_path(p.music_path)});
    a.insert(a.end(), {"-filter_complex", plan.filter_graph, "-map", "[v]"});
    if (has_audio) a.insert(a.end(), {"-map", "[a]"});
    for (size_t t = 1; has_others && t < f.kept_tracks.size(); ++t)
        a.insert(a.end(), {"-map", "[a" + std::to_string(t + 1) + "]"});
    const std::vector<std::string> video = media::encoder_options(p.encoder, p.preset, p.crf);
    a.insert(a.end(), video.begin(), video.end());
    a.insert(a.end(), {"-movflags", "+faststart"});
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

// The clip's filter graph: its picture, and its main track's sound as the plan says, followed by
// the source's other tracks when kept (the same speed, silent wherever the main track is muted or
// replaced by music). `others` is set when there are such tracks.
std::string clip_graph(const SegmentPlan& plan, const ClipReads& r, const BuildFacts& f,
                       const std::string& clip_len, bool& others) {
    std::string audio;
    switch (plan.sound) {
        case SoundFrom::Nothing:
            break;
        case SoundFrom::Recording:
            audio = r.source + r.tempo + "[a]";
            break;
        case SoundFrom::Music:
            audio = kMusicInput + plan.music_body + "[a]";
            break;
        case SoundFrom::Silence:
            audio = silence_of(clip_len) + "[a]";
            break;
    }
    std::string rest;
    for (size_t t = 1; f.src_has_audio && !audio.empty() && t < f.kept_tracks.size(); ++t) {
        const std::string input = "[0:a:" + std::to_string(t) + "]";
        rest += ";" + text::replace_all(r.source, "[0:a]", input) + r.tempo + "[a" +
                std::to_string(t + 1) + "]";
    }
    others = !rest.empty();
    const std::string video = r.video + "[v]";
    return audio.empty() ? video : video + ";" + audio + rest;
}

// Where the main track's sound comes from: the recording's when heard (or muted without music),
// a stretch of the music for a muted part when there is music, silence when only music has sound.
SoundFrom sound_source(const SegmentPlan& plan, const BuildFacts& f, bool heard) {
    const bool music = plan.audio_mode == PartAudio::Mute && f.use_music && plan.out_dur > 0.05;
    if (music && !heard) return SoundFrom::Music;
    if (f.src_has_audio) return SoundFrom::Recording;
    return f.silent_fill ? SoundFrom::Silence : SoundFrom::Nothing;
}

}  // namespace

const char* audio_mode_name(PartAudio mode) {
    switch (mode) {
        case PartAudio::Speed:
            return "Speed";
        case PartAudio::Mute:
            return "Mute";
        case PartAudio::Source:
            break;
    }
    return "Source";
}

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
    const bool exact = f.rate_num > 0 && f.rate_den > 0;
    // The source's sound is heard (sped up like the picture), else muted or replaced by music.
    const bool heard = plan.audio_mode != PartAudio::Mute;
    const ClipReads r =
        exact ? frame_reads(seg, f, heard, plan) : continuous_reads(seg, plan, heard);
    const std::string clip_len = exact ? decimals6(plan.clip_dur) : decimals3(plan.out_dur);
    plan.sound = sound_source(plan, f, heard);
    if (plan.sound == SoundFrom::Music) {
        plan.music_body = music_stretch(music_cursor, clip_len, p.music_fade_in, p.music_fade_out,
                                        plan.clip_dur, p.music_volume);
        plan.next_music_cursor = music_cursor + plan.clip_dur;
    }
    bool others = false;
    plan.filter_graph = clip_graph(plan, r, f, clip_len, others);
    plan.clip_path = (std::filesystem::path(f.temp_dir) /
                      ("seg_" + fmt::zero_padded(idx, 5) + "_" + cls + (exact ? ".mov" : ".mp4")))
                         .string();
    plan.args = clip_args(p, f, plan, r, others, exact);

    const std::string shown_cls = seg.mark == MarkKind::Keep ? "K" : seg.speech ? "S" : cls;
    plan.log_line = "OK " + head + shown_cls + "  " + span + "  " + general(k, 2) +
                    "x  audio=" + audio_mode_name(plan.audio_mode) +
                    (plan.uses_music() ? " +music" : "");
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
