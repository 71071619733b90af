#include "one_pass.h"

#include <optional>

#include "common/text.h"
#include "filters.h"
#include "media/process.h"
#include "media/tools.h"
#include "stream_parsers.h"
#include "thumbnails.h"
#include "voice.h"

namespace brelvik::analysis {

std::vector<std::string> one_pass_command(const OnePassRequest& r, const std::string& thumbnails) {
    const bool with_audio = r.with_audio, with_video = r.with_video;
    const int track = r.track;
    // The same conversions the separate passes get from "-ac 1 -ar N -f s16le", and the same
    // filters, each on its own branch of one graph.
    const std::string mono = mono_pcm_filter(r.sample_rate);
    std::string graph;
    if (with_audio) {
        // Tracks count from 1 here and from 0 in ffmpeg: track 2 becomes "[0:a:1]".
        const std::string in = track > 0 ? "[0:a:" + std::to_string(track - 1) + "]" : "[0:a]";
        // amerge puts [f] in the first channel and [s] in the second. The splitting in
        // analyze_all() depends on this order.
        graph += in + "asplit=2[full][band];[full]" + mono + "[f];[band]" +
                 speech_band_filter(SPEECH_LOW_HZ, SPEECH_HIGH_HZ) + "," + mono +
                 "[s];[f][s]amerge=inputs=2[pcm]";
    }
    const bool pictures = with_video && !thumbnails.empty() && r.thumb_step > 0.0;
    if (with_video) {
        if (!graph.empty()) graph += ";";
        graph += pictures ? "[0:v]split=2[mv][sv];" +
                                motion_and_thumbnails_graph("[mv]", r.fps, r.thumb_step,
                                                            "metadata=print") +
                                ";[sv]" + scene_filter(r.floor) + "[c]"
                          : "[0:v]split=2[mv][sv];[mv]" + motion_filter(r.fps) +
                                ",metadata=print[m];[sv]" + scene_filter(r.floor) + "[c]";
    }
    std::vector<std::string> cmd = {
        media::FFMPEG, "-hide_banner",           "-loglevel",       "info",
        "-i",          media::tool_path(r.path), "-filter_complex", graph};
    // Samples are the only thing sent to pipe:1. The motion and scene branches end in null
    // outputs, because only the lines they print are wanted.
    if (with_audio) cmd.insert(cmd.end(), {"-map", "[pcm]", "-f", "s16le", "pipe:1"});
    if (with_video)
        cmd.insert(cmd.end(), {"-map", "[m]", "-f", "null", "-", "-map", "[c]", "-f", "null", "-"});
    if (pictures) {
        const auto out = thumbnail_output(media::tool_path(thumbnails));
        cmd.insert(cmd.end(), out.begin(), out.end());
    }
    return cmd;
}

// " time=00:01:23.45 " gives 0 * 3600 + 1 * 60 + 23.45 = 83.45. The space in the search text
// passes over longer names that end in "time=".
std::optional<double> progress_time_of_line(std::string_view line) {
    const size_t pos = line.find(" time=");
    if (pos == std::string_view::npos) return std::nullopt;
    // "HH:MM:SS.cc", read without the process locale (a German locale would stop at the ".").
    std::string_view rest = line.substr(pos + 6);
    // Without a space after it the time runs to the end of the line; min() turns npos into that
    // length.
    rest = rest.substr(0, std::min(rest.find(' '), rest.size()));
    const size_t c1 = rest.find(':');
    const size_t c2 = c1 == std::string_view::npos ? c1 : rest.find(':', c1 + 1);
    // "N/A" has no colons and ends here, so no position is reported.
    if (c2 == std::string_view::npos) return std::nullopt;
    const auto h = text::parse_int(rest.substr(0, c1));
    const auto m = text::parse_int(rest.substr(c1 + 1, c2 - c1 - 1));
    const auto s = text::parse_double(rest.substr(c2 + 1));
    if (!h || !m || !s) return std::nullopt;
    return static_cast<double>(*h) * 3600.0 + static_cast<double>(*m) * 60.0 + *s;
}

AllSignals analyze_all(const OnePassRequest& r, const std::function<void(double)>& on_time,
                       VoiceSeriesMaker* voice, Thumbnails* thumbnails, const Watch& watch) {
    AllSignals out;
    if (!r.with_audio && !r.with_video) return out;
    const int sample_rate = r.sample_rate;
    const double thumb_step = r.thumb_step;
    std::optional<ThumbnailFolder> folder;
    if (r.with_video && thumbnails && thumb_step > 0.0) folder.emplace();
    PcmBlockReducer full(sample_rate, r.step_sec);
    PcmBlockReducer speech(sample_rate, r.step_sec);
    full.start_at(r.audio_offset, sample_rate);
    speech.start_at(r.audio_offset, sample_rate);
    // The position reported so far: the sound read and the tool's own lines each tell it.
    double reported = -1.0;
    const auto moved_to = [&](double t) {
        if (!on_time || !(t > reported)) return;
        reported = t;
        on_time(t);
    };
    MetadataLog metadata;
    // Only what this pass measures: a series it leaves to others must not hold the others back.
    SoFar so_far;
    if (r.with_audio) {
        so_far.audio = &full.series();
        so_far.speech = &speech.series();
        so_far.voice = voice ? &voice->series() : nullptr;
    }
    if (r.with_video) {
        so_far.motion = [&metadata] { return metadata.motion(); };
        so_far.scenes = [&metadata] { return metadata.scenes(); };
    }
    std::string frame_tail;  // the unfinished stereo frame between chunks
    std::string left, right;
    auto on_pcm = [&](std::string_view chunk) {
        frame_tail.append(chunk);
        const size_t frames = frame_tail.size() / 4;
        left.resize(frames * 2);
        right.resize(frames * 2);
        for (size_t i = 0; i < frames; ++i) {
            left[2 * i] = frame_tail[4 * i];
            left[2 * i + 1] = frame_tail[4 * i + 1];
            right[2 * i] = frame_tail[4 * i + 2];
            right[2 * i + 1] = frame_tail[4 * i + 3];
        }
        full.feed(left);
        speech.feed(right);
        if (voice) voice->feed(left);
        frame_tail.erase(0, frames * 4);
        // The tool's own progress lines can be far apart (it waits for every output to begin
        // first): the sound read so far tells the position too.
        const LoudnessSeries& so_far_audio = full.series();
        if (!so_far_audio.empty()) moved_to(so_far_audio.times.back());
        if (watch) watch(so_far);
    };

    LineSplitter log_lines([&](std::string_view line) {
        // The motion and scene branches' lines; the rest may be the tool's progress.
        if (!metadata.feed_line(line)) {
            if (auto t = progress_time_of_line(line)) moved_to(*t);
            if (watch) watch(so_far);
        }
    });
    media::run_streaming(one_pass_command(r, folder ? folder->path() : ""),
                         media::StderrMode::Separate, on_pcm,
                         [&](std::string_view chunk) { log_lines.feed(chunk); });
    log_lines.finish();
    out.audio = full.take();
    out.speech = speech.take();
    out.motion = metadata.take_motion();
    out.scenes = metadata.take_scenes();
    if (folder) *thumbnails = folder->take(thumb_step);
    return out;
}

}  // namespace brelvik::analysis
