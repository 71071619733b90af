/*
 * Writes test recordings whose frames and sound carry their own position, and reads finished files
 * back into values a test can compare. make_marked draws the marks with ffmpeg expressions;
 * read_marked decodes the pictures and, through decode_sound and read_packets, each audio track
 * into one Seen. Writer and reader agree only through the constants and literal positions used
 * here, so the size, the bars and the sample rate have to change on both sides together.
 * beep_onsets turns decoded samples into times to hold against the flash frames.
 */
#include "marked_media.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "common/text.h"
#include "media/process.h"
#include "media/tools.h"
#include "media_gen.h"

namespace brelvik::testing {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 32;
// 16 bars of 8 pixels fill kWidth exactly and tell frame numbers 0 to 65535 apart; after that the
// code wraps to 0.
constexpr int kBits = 16;
constexpr int kSampleRate = 48000;

std::string num(double v) {
    std::string s = std::to_string(v);
    return s;
}

// Stays a fraction so that a rate such as 30000/1001 reaches ffmpeg unrounded.
std::string rate_text(const MarkedRecording& s) {
    return std::to_string(s.rate_num) + "/" + std::to_string(s.rate_den);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t nl = std::min(text.find('\n', at), text.size());
        std::string line = text::trim(text.substr(at, nl - at));
        if (!line.empty()) out.push_back(line);
        at = nl + 1;
    }
    return out;
}

// The track's packets: how many do not follow the one before by 1024 samples, and where the
// last one's stored duration ends.
void read_packets(const std::string& path, size_t track, SeenTrack& into) {
    const media::CaptureResult r = media::run_capture(
        {media::FFPROBE, "-v", "error", "-select_streams", "a:" + std::to_string(track),
         "-show_entries", "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    // An AAC packet decodes to 1024 samples: each must start 1024 samples after the one before.
    // (A gap can hide in a packet whose stored duration is longer than what it decodes to, so
    // the stored duration is not trusted there.)
    double previous = -1.0;
    for (const std::string& line : lines_of(r.output)) {
        const size_t comma = line.find(',');
        const auto pts = text::parse_double(line.substr(0, comma));
        if (!pts) continue;
        // 1024 samples last about 21.333 ms; the tolerance of 1.5 samples, about 31 microseconds,
        // absorbs the rounding of printed timestamps. While previous is still -1 there is nothing
        // to measure against.
        if (previous >= 0.0 && std::abs(*pts - previous - 1024.0 / kSampleRate) > 1.5 / kSampleRate)
            ++into.jumps;
        previous = *pts;
        if (comma != std::string::npos)
            into.stored_end = *pts + text::parse_double(line.substr(comma + 1)).value_or(0.0);
    }
}

}  // namespace

std::vector<std::int16_t> decode_sound(const std::string& path, size_t track, bool timed) {
    std::vector<std::string> cmd = {
        media::FFMPEG, "-v", "error", "-i",   path, "-map", "0:a:" + std::to_string(track),
        "-ac",         "1",  "-ar",   "48000"};
    // Without this filter the decoded samples are strung together and a gap in the timestamps
    // vanishes. With it silence fills the gap, and a track that starts at 0.5 s gets 24000 silent
    // samples in front.
    if (timed) cmd.insert(cmd.end(), {"-af", "aresample=async=1:first_pts=0"});
    cmd.insert(cmd.end(), {"-f", "s16le", "pipe:1"});
    std::string bytes;
    media::run_streaming(cmd, media::StderrMode::Discard,
                         [&](std::string_view c) { bytes.append(c); });
    std::vector<std::int16_t> s(bytes.size() / 2);
    for (size_t i = 0; i < s.size(); ++i) {
        // The unsigned casts keep a byte of 0x80 or more from being sign-extended over the other
        // half: 0x34 0xFF gives 0xFF34, which is -204.
        s[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                         (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    }
    return s;
}

int flash_period(const MarkedRecording& rec) {
    // Flashes come about 0.6 s apart in whole frames: 30/1 gives 18, and 30000/1001 gives 17.98,
    // so 18 as well.
    return static_cast<int>(
        std::lround(0.6 * static_cast<double>(rec.rate_num) / static_cast<double>(rec.rate_den)));
}

void make_marked(const std::string& path, const MarkedRecording& rec) {
    const std::string rate = rate_text(rec);
    const std::string m = std::to_string(flash_period(rec));
    // At 30 fps frames 7, 25 and 43 flash. Frame 5, binary 101, has bars 0 and 2 at 235 and the
    // others at 16.
    const std::string m0 = std::to_string(kFirstFlash);
    // Top half: the frame number in 16 bars of 8 pixels (bit 0 on the left); bottom half:
    // white on flash frames.
    std::string picture = "color=c=black:s=" + std::to_string(kWidth) + "x" +
                          std::to_string(kHeight) + ":r=" + rate + ":d=" + num(rec.seconds) +
                          ",format=gray,geq=lum='if(lt(Y\\,16)\\,16+219*mod(floor(N/pow(2\\,floor("
                          "X/8)))\\,2)\\,if(eq(mod(N\\," +
                          m + ")\\," + m0 + ")\\,235\\,16))'";
    // select keeps a frame when the sum is not zero, so the terms act as an "or". At 30 fps frames
    // 0 to 59 of every 90 stay, then 60, 63, 66 and so on, plus flash frames such as 61 and 79
    // that the thinning would lose. The barcode is drawn before this, so kept frames still show
    // their source numbers.
    if (rec.vfr) {
        picture +=
            ",select='lt(mod(n\\,90)\\,60)+not(mod(n\\,3))+eq(mod(n\\," + m + ")\\," + m0 + ")'";
    }
    std::vector<std::string> args;
    if (rec.picture_start > 0) args.insert(args.end(), {"-itsoffset", num(rec.picture_start)});
    args.insert(args.end(), {"-f", "lavfi", "-i", picture});
    const double end = rec.picture_start + rec.seconds;
    for (const MarkedTrack& t : rec.tracks) {
        // The length end - from makes the track stop with the picture: starting 0.5 s into 10 s,
        // it lasts 9.5 s. The beep is timed in frames: at 30 fps with start 0 it sounds while
        // (t*30 - 7) mod 18 is below 1.5, so from 0.2333 s for 50 ms, then every 0.6 s.
        const double from = rec.picture_start + t.start;
        // t + start is the picture's time of the track's time t.
        // A recording's sound is never digital silence: the beeps sound over a quiet bed of
        // noise (-30 dB), as over a microphone's hiss or the game's own sound.
        const std::string beep = "aevalsrc='0.03*(2*random(0)-1)+0.8*sin(2*PI*1000*t)*lt(mod((t+" +
                                 num(t.start) + ")*" + rate + "-" + m0 + "\\," + m + ")\\,0.05*" +
                                 rate + ")':s=48000:d=" + num(end - from) +
                                 (t.channels == 1 ? ":c=mono" : ":c=stereo");
        if (from > 0) args.insert(args.end(), {"-itsoffset", num(from)});
        args.insert(args.end(), {"-f", "lavfi", "-i", beep});
    }
    args.insert(args.end(), {"-map", "0:v"});
    for (size_t i = 0; i < rec.tracks.size(); ++i)
        args.insert(args.end(), {"-map", std::to_string(i + 1) + ":a"});
    args.insert(args.end(), {"-c:v", rec.codec == "hevc" ? "libx265" : "libx264", "-preset",
                             "ultrafast", "-crf", "16", "-pix_fmt", "yuv420p"});
    std::string params = rec.codec == "hevc" ? "log-level=error" : "";
    // Equal limits with scene cuts off leave the encoder no choice of key frames. A colon is added
    // only after earlier text: hevc with keyint 60 gives
    // log-level=error:keyint=60:min-keyint=60:scenecut=0:open-gop=0.
    if (rec.keyint > 0) {
        const std::string k = std::to_string(rec.keyint);
        params += std::string(params.empty() ? "" : ":") + "keyint=" + k + ":min-keyint=" + k +
                  ":scenecut=0" + (rec.codec == "hevc" ? ":open-gop=0" : "");
    }
    if (rec.bframes >= 0)
        params += std::string(params.empty() ? "" : ":") + "bframes=" + std::to_string(rec.bframes);
    if (!params.empty())
        args.insert(args.end(), {rec.codec == "hevc" ? "-x265-params" : "-x264-params", params});
    if (rec.vfr) args.insert(args.end(), {"-fps_mode", "vfr"});
    args.insert(args.end(), {"-c:a", "aac", "-b:a", "128k", path});
    ffmpeg_make(args);
}

Seen read_marked(const std::string& path) {
    Seen seen;
    const media::CaptureResult streams =
        media::run_capture({media::FFPROBE, "-v", "error", "-show_entries",
                            "stream=codec_type,start_time", "-of", "csv=p=0", path});
    // Counts audio streams only, as the a:N selectors do, so a video stream in between does not
    // shift it.
    size_t audio = 0;
    for (const std::string& line : lines_of(streams.output)) {
        const size_t comma = line.find(',');
        const double start = text::parse_double(line.substr(comma + 1)).value_or(0.0);
        if (line.rfind("video", 0) == 0) seen.picture_start = start;
        if (line.rfind("audio", 0) == 0) {
            SeenTrack t;
            t.start = start;
            t.samples = decode_sound(path, audio, false);
            t.timed = decode_sound(path, audio, true);
            read_packets(path, audio, t);
            seen.tracks.push_back(std::move(t));
            ++audio;
        }
    }
    const media::CaptureResult times =
        media::run_capture({media::FFPROBE, "-v", "error", "-select_streams", "v:0",
                            "-show_entries", "frame=pts_time", "-of", "csv=p=0", path});
    // An unreadable time becomes -1 instead of being left out, which would shift the later times
    // against numbers and flashes.
    for (const std::string& line : lines_of(times.output))
        seen.times.push_back(text::parse_double(line).value_or(-1.0));
    std::string pixels;
    // passthrough neither repeats nor drops frames to even out the rate, so that picture i belongs
    // to times[i]. Scaling to the marks' size lets a resized output be read at the same pixel
    // positions.
    media::run_streaming(
        {media::FFMPEG, "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
         "-vf", "scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight), "-f", "rawvideo",
         "-pix_fmt", "gray", "pipe:1"},
        media::StderrMode::Discard, [&](std::string_view c) { pixels.append(c); });
    const size_t frame = kWidth * kHeight;
    for (size_t at = 0; at + frame <= pixels.size(); at += frame) {
        const auto px = [&](int x, int y) {
            return static_cast<std::uint8_t>(pixels[at + static_cast<size_t>(y * kWidth + x)]);
        };
        long long n = 0;
        for (int b = 0; b < kBits; ++b) {
            // Reads the middle of each bar (x = 4, 12, 20 and so on), away from edges that coding
            // blurs. Bars 0 and 2 bright give 1 + 4 = 5.
            if (px(8 * b + 4, 8) > 128) n |= 1LL << b;
        }
        seen.numbers.push_back(n);
        seen.flashes.push_back(px(kWidth / 2, 24) > 128);
    }
    return seen;
}

std::vector<double> beep_onsets(const std::vector<std::int16_t>& samples) {
    std::vector<double> out;
    // One second before the start, so that a loud sample at index 0 counts as an onset.
    long long last_loud = -kSampleRate;
    for (size_t i = 0; i < samples.size(); ++i) {
        // The noise bed peaks near 0.03 * 32768 = 983 and a beep near 26000; 3000 lies between
        // them.
        if (std::abs(static_cast<int>(samples[i])) < 3000) continue;
        // A beep's own zero crossings are quiet for well under a millisecond; two beeps of
        // neighbouring parts can be 30 ms apart.
        if (static_cast<long long>(i) - last_loud > kSampleRate / 100)
            out.push_back(static_cast<double>(i) / kSampleRate);
        // Moves on with each loud sample, so the quiet is measured from a beep's end: more than
        // 480 samples (10 ms) must pass before a new onset.
        last_loud = static_cast<long long>(i);
    }
    return out;
}

}  // namespace brelvik::testing
