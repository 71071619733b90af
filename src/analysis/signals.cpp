/*
 * Builds the ffmpeg command lines and runs them, turning standard output into series while the
 * tool is still working. The sound passes send raw samples through run_loudness into a
 * PcmBlockReducer; the picture passes send printed text through a LineSplitter into a pairer that
 * joins each time with its value. Each pass follows the same order: set up the reducer or pairer,
 * stream the chunks, flush what is left where lines are read, then take the result. The
 * on_picture_clock functions are a separate step that a caller applies to finished picture series.
 */
#include "signals.h"

#include <algorithm>
#include <optional>

#include "filters.h"
#include "media/process.h"
#include "media/tools.h"
#include "stream_parsers.h"
#include "thumbnails.h"
#include "voice.h"

namespace brelvik::analysis {
namespace {

// Common start of both sound commands: one input, no picture, one channel at the given rate. The
// list is incomplete until the caller appends an output format and target.
std::vector<std::string> audio_prefix(const std::string& path, int sample_rate, int track) {
    std::vector<std::string> cmd = {media::FFMPEG, "-hide_banner", "-loglevel",
                                    "error",       "-i",           media::tool_path(path)};
    // Tracks count from 1 but ffmpeg's stream index from 0, so track 2 becomes "0:a:1".
    if (track > 0) cmd.insert(cmd.end(), {"-map", "0:a:" + std::to_string(track - 1)});
    cmd.insert(cmd.end(), {"-vn", "-ac", "1", "-ar", std::to_string(sample_rate)});
    return cmd;
}

// The rate must be the one `cmd` asks the tool for, because the reducer measures time by counting
// samples. `voice` and `watch` may both be left out.
LoudnessSeries run_loudness(const std::vector<std::string>& cmd, int sample_rate, double step_sec,
                            double offset, VoiceSeriesMaker* voice = nullptr,
                            const Watch& watch = {}) {
    PcmBlockReducer reducer(sample_rate, step_sec);
    // Has to come before the first chunk, since it pads or trims the front of the series. `voice`
    // receives the bytes without this shift.
    reducer.start_at(offset, sample_rate);
    // Standard error goes to the null device: it is never read, so it can never stall the tool.
    media::run_streaming(cmd, media::StderrMode::Discard, [&](std::string_view chunk) {
        reducer.feed(chunk);
        if (voice) voice->feed(chunk);
        if (!watch) return;
        // Built after both consumers have taken the chunk, so the watcher sees them level. The
        // pointers lead to the live series, which change with the next chunk.
        SoFar so_far;
        so_far.audio = &reducer.series();
        so_far.voice = voice ? &voice->series() : nullptr;
        watch(so_far);
    });
    return reducer.take();
}

}  // namespace

std::vector<std::string> audio_rms_command(const std::string& path, int sample_rate, int track) {
    auto cmd = audio_prefix(path, sample_rate, track);
    // Headerless little-endian 16-bit samples, the layout PcmBlockReducer::feed decodes; a
    // container header would be read as sound.
    cmd.insert(cmd.end(), {"-f", "s16le", "pipe:1"});
    return cmd;
}

std::vector<std::string> speech_rms_command(const std::string& path, int sample_rate, int hp,
                                            int lp, int track) {
    auto cmd = audio_prefix(path, sample_rate, track);
    cmd.insert(cmd.end(), {"-af", speech_band_filter(hp, lp), "-f", "s16le", "pipe:1"});
    return cmd;
}

std::vector<std::string> motion_command(const std::string& path, int fps,
                                        const std::string& thumbnails, double step) {
    // Written as a negation so that a NaN step also takes the plain form, which has a single
    // output and makes no pictures.
    if (thumbnails.empty() || !(step > 0.0)) {
        return {media::FFMPEG, "-hide_banner", "-loglevel",
                "info",        "-i",           media::tool_path(path),
                "-an",         "-vf",          motion_filter(fps) + ",metadata=print:file=-",
                "-f",          "null",         "-"};
    }
    // One decode feeds two outputs. The graph's [m] branch goes to the null muxer, as only its
    // printed statistics matter; the thumbnail output's arguments must follow that first output,
    // because ffmpeg applies options to the next output named.
    std::vector<std::string> cmd = {
        media::FFMPEG,
        "-hide_banner",
        "-loglevel",
        "info",
        "-i",
        media::tool_path(path),
        "-an",
        "-filter_complex",
        motion_and_thumbnails_graph("[0:v]", fps, step, "metadata=print:file=-"),
        "-map",
        "[m]",
        "-f",
        "null",
        "-"};
    const auto out = thumbnail_output(media::tool_path(thumbnails));
    cmd.insert(cmd.end(), out.begin(), out.end());
    return cmd;
}

std::vector<std::string> scenes_command(const std::string& path, double floor) {
    return {media::FFMPEG, "-hide_banner", "-loglevel",
            "info",        "-i",           media::tool_path(path),
            "-an",         "-vf",          scene_filter(floor, "metadata=print:file=-"),
            "-f",          "null",         "-"};
}

// The rate goes both into the command and to the reducer, which keeps the two in step.
LoudnessSeries analyze_audio_rms(const std::string& path, double step_sec, int sample_rate,
                                 const AudioPlacement& place, VoiceSeriesMaker* voice,
                                 const Watch& watch) {
    return run_loudness(audio_rms_command(path, sample_rate, place.track), sample_rate, step_sec,
                        place.offset, voice, watch);
}

LoudnessSeries analyze_audio_speech_rms(const std::string& path, double step_sec, int sample_rate,
                                        int hp, int lp, const AudioPlacement& place) {
    return run_loudness(speech_rms_command(path, sample_rate, hp, lp, place.track), sample_rate,
                        step_sec, place.offset);
}

MotionSeries analyze_motion(const std::string& path, int fps, Thumbnails* thumbnails, double step,
                            const Watch& watch) {
    std::optional<ThumbnailFolder> folder;
    // The same condition as in motion_command: without a folder the path passed below is empty,
    // which selects the command without thumbnails.
    if (thumbnails && step > 0.0) folder.emplace();
    MotionPairer pairer;
    // The statistics come on standard output ("metadata=print:file=-"). Standard error carries
    // the file's header, where a title or comment could hold text that looks like a statistic,
    // so it is not read.
    LineSplitter out_lines([&](std::string_view line) { pairer.feed_line(line); });
    SoFar so_far;
    // Copies the samples only when the watcher calls it, so chunks it ignores cost no copy. It
    // refers to the local pairer and must not be kept after the pass.
    so_far.motion = [&pairer] { return pairer.samples(); };
    media::run_streaming(motion_command(path, fps, folder ? folder->path() : "", step),
                         media::StderrMode::Discard, [&](std::string_view chunk) {
                             out_lines.feed(chunk);
                             if (watch) watch(so_far);
                         });
    // Hands over a last line that had no line end. It must precede take(), or a value on that line
    // would be lost.
    out_lines.finish();
    // Without a folder the caller's object is left as it was.
    if (folder) *thumbnails = folder->take(step);
    return pairer.take();
}

SceneScores analyze_scenes(const std::string& path, double floor) {
    // The scores come on standard output, like the motion statistics, and for the same reason.
    ScenePairer pairer;
    // Chunks may break anywhere, even inside a number, so the pairer is given whole lines only.
    LineSplitter lines([&](std::string_view line) { pairer.feed_line(line); });
    media::run_streaming(scenes_command(path, floor), media::StderrMode::Discard,
                         [&](std::string_view chunk) { lines.feed(chunk); });
    lines.finish();
    return pairer.take_scores();
}

MotionSeries on_picture_clock(MotionSeries motion, double picture_start) {
    for (MotionSample& m : motion) m.time = std::max(0.0, m.time - picture_start);
    return motion;
}

SceneScores on_picture_clock(SceneScores scenes, double picture_start) {
    for (SceneScore& s : scenes) s.time = std::max(0.0, s.time - picture_start);
    return scenes;
}

}  // namespace brelvik::analysis
