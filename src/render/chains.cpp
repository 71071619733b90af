#include "chains.h"

#include <algorithm>
#include <vector>

#include "common/numfmt.h"

namespace brelvik::render {
namespace {

using fmt::fixed;
using fmt::general;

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

std::string decimals3(double v) {
    return fixed(v, 3);
}

std::string decimals6(double v) {
    return fixed(v, 6);
}

long long frames_before(long long first) {
    return std::min(first, 15LL);
}

std::string on_grid(const BuildFacts& f) {
    return "fps=" + rate_text(f) + ":start_time=0";
}

std::string speed_chain(double k, const BuildFacts& f, long long frames, Padding padding) {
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
    // Above 1x the selection makes at least `frames` frames of the part's own; at 1x exactly
    // them. Below 1x the rate filter stops at the last frame's start, up to a repeat short.
    if (padding == Padding::Always || k < 1.0) return chain + padded_to(frames);
    return chain + "trim=end_frame=" + std::to_string(frames);
}

std::string padded_to(long long frames) {
    return "tpad=stop_mode=clone:stop=-1,trim=end_frame=" + std::to_string(frames);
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

std::string music_stretch(double cursor, const std::string& length, double fade_in, double fade_out,
                          double clip_dur, double volume) {
    const double fi = std::max(0.0, fade_in);
    const double fo = std::max(0.0, fade_out);
    const double fo_start = fo > 0 ? std::max(0.0, clip_dur - fo) : clip_dur;
    return "atrim=start=" + decimals3(cursor) + ":duration=" + length +
           ",asetpts=N/SR/TB,afade=t=in:st=0:d=" + decimals3(fi) +
           ",afade=t=out:st=" + decimals3(fo_start) + ":d=" + decimals3(fo) +
           ",volume=" + decimals3(volume);
}

std::string silence_of(const std::string& length) {
    return "anullsrc=r=48000:cl=stereo,atrim=duration=" + length;
}

}  // namespace brelvik::render
