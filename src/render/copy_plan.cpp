#include "copy_plan.h"

#include <algorithm>
#include <cmath>

#include "common/numfmt.h"
#include "common/paths.h"

namespace brelvik::render {
namespace {

// The longest spacing of key frames a build copies from: more, and a 1x part rarely holds a
// whole group.
constexpr double kLongestGroup = 10.0;

CopySource refused(CopySource s, std::string key,
                   std::vector<std::pair<std::string, std::string>> fields = {}) {
    s.refusal = {std::move(key), std::move(fields)};
    s.groups.clear();
    s.stream.packets = {};
    return s;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The encoder's name of the stream's profile ("" when it has none).
std::string profile_option(const media::PictureStream& s) {
    const std::string p = lower(s.profile);
    if (s.codec != "h264") return {};
    if (p == "baseline" || p == "constrained baseline") return "baseline";
    if (p == "main" || p == "high") return p;
    if (p == "high 10") return "high10";
    if (p == "high 4:2:2") return "high422";
    if (p == "high 4:4:4 predictive") return "high444";
    return {};
}

// Whether ffmpeg's name of a container ("mov,mp4,m4a,3gp,3g2,mj2") names one whose packets
// carry their own times, so that groups of pictures can be taken out of it whole.
bool container_cuts_by_packets(const std::string& format) {
    const std::string names = "," + format + ",";
    for (const char* name : {",mp4,", ",mov,", ",matroska,", ",mpegts,"}) {
        if (names.find(name) != std::string::npos) return true;
    }
    return false;
}

// What a stream's groups of pictures allow: those shown in exactly their own frames, the
// longest group (in frames) and the deepest reordering (in frames).
struct GroupScan {
    std::vector<PictureGroup> groups;
    double longest = 0.0;
    int reorder = 0;
};

GroupScan scan_groups(const media::PictureStream& v, long long rate_num, long long rate_den) {
    GroupScan scan;
    // Each frame's place on the rate's grid, counted from the first: the build's frame n is the
    // one shown at n frames' time. A frame off the grid, or two in one place, has none; where a
    // frame is missing (a recorder dropped it) the grid holds the one before.
    const double tick = static_cast<double>(v.time_base_den) * static_cast<double>(rate_den) /
                        (static_cast<double>(v.time_base_num) * static_cast<double>(rate_num));
    long long origin = v.packets.front().pts;
    for (const media::PicturePacket& p : v.packets) origin = std::min(origin, p.pts);
    const auto place = [&](long long pts) {
        const double at = static_cast<double>(pts - origin) / tick;
        const long long n = std::llround(at);
        return std::abs(at - static_cast<double>(n)) <= 0.3 ? n : -1;
    };
    // The places taken, sorted: a flat list, since a six-hour recording has over a million.
    std::vector<long long> taken;
    taken.reserve(v.packets.size());
    for (const media::PicturePacket& p : v.packets) taken.push_back(place(p.pts));
    std::sort(taken.begin(), taken.end());
    const auto frame_of = [&](long long pts) {
        const long long n = place(pts);
        if (n < 0) return -1LL;
        const auto [from, to] = std::equal_range(taken.begin(), taken.end(), n);
        return to - from == 1 ? n : -1LL;
    };

    std::vector<long long> keys;
    for (size_t i = 0; i < v.packets.size(); ++i) {
        if (v.packets[i].key) keys.push_back(static_cast<long long>(i));
    }
    const long long count = static_cast<long long>(v.packets.size());
    long long last_pts = origin;
    for (const media::PicturePacket& p : v.packets) last_pts = std::max(last_pts, p.pts);
    for (size_t g = 0; g < keys.size(); ++g) {
        const long long from = keys[g];
        const long long to = g + 1 < keys.size() ? keys[g + 1] : count;
        const media::PicturePacket& key = v.packets[static_cast<size_t>(from)];
        const long long next =
            to < count ? v.packets[static_cast<size_t>(to)].pts : last_pts + std::llround(tick);
        scan.longest = std::max(scan.longest, static_cast<double>(next - key.pts) / tick);
        const long long first = frame_of(key.pts);
        if (first < 0) continue;
        scan.reorder = std::max(
            scan.reorder, static_cast<int>(std::llround(static_cast<double>(key.pts - key.dts) /
                                                        std::max(1.0, tick))));
        // The group is shown in exactly its own frames, none of them before its key frame: no
        // picture of it depends on a group before.
        bool whole = true;
        for (long long i = from; i < to && whole; ++i) {
            const long long f = frame_of(v.packets[static_cast<size_t>(i)].pts);
            whole = f >= first && f < first + (to - from);
        }
        if (whole) scan.groups.push_back({first, to - from, from});
    }
    return scan;
}

}  // namespace

CopySource copy_source(media::PictureStream stream, long long rate_num, long long rate_den,
                       const std::string& output_path) {
    CopySource s;
    s.stream = std::move(stream);
    const media::PictureStream& v = s.stream;
    // HEVC pictures from two encoders can be joined only with their parameter sets in the
    // stream ("hev1"), which Apple's players refuse; such a recording is encoded whole.
    if (v.codec == "hevc") return refused(std::move(s), "log_copy_off_hevc");
    if (v.codec != "h264") return refused(std::move(s), "log_copy_off_codec", {{"codec", v.codec}});
    if (!container_cuts_by_packets(v.format))
        return refused(std::move(s), "log_copy_off_container", {{"format", v.format}});
    const std::string ext = lower(paths::utf8(paths::fs_path(output_path).extension()));
    if (ext != ".mp4" && ext != ".mov")
        return refused(std::move(s), "log_copy_off_output", {{"ext", ext}});
    if (profile_option(v).empty())
        return refused(std::move(s), "log_copy_off_profile", {{"profile", v.profile}});
    if (rate_num <= 0 || rate_den <= 0 || v.time_base_num <= 0 || v.time_base_den <= 0 ||
        v.packets.empty() || !v.timed)
        return refused(std::move(s), "log_copy_off_rate");

    GroupScan scan = scan_groups(v, rate_num, rate_den);
    // The groups are all a build needs of the packets (a million of them at six hours).
    s.stream.packets = {};
    s.groups = std::move(scan.groups);
    const double longest = scan.longest;
    const int reorder = scan.reorder;
    const double seconds = longest * static_cast<double>(rate_den) / static_cast<double>(rate_num);
    if (seconds > kLongestGroup + 1e-6)
        return refused(std::move(s), "log_copy_off_keyframes",
                       {{"seconds", fmt::fixed(seconds, 1)}});
    if (reorder < 0 || reorder > 2) return refused(std::move(s), "log_copy_off_reorder");
    s.reorder = reorder;
    return s;
}

std::vector<CopyRange> copy_ranges(const std::vector<FrameStretch>& stretches,
                                   const std::vector<PictureGroup>& groups) {
    std::vector<CopyRange> ranges;
    auto g = groups.begin();
    for (const auto& [first, end] : stretches) {
        g = std::lower_bound(g, groups.end(), first,
                             [](const PictureGroup& x, long long f) { return x.frame < f; });
        bool joined = false;
        for (; g != groups.end() && g->frame + g->frames <= end; ++g) {
            CopyRange* last = joined ? &ranges.back() : nullptr;
            if (last && last->frame + last->frames == g->frame &&
                last->packet + last->frames == g->packet) {
                last->frames += g->frames;
            } else {
                ranges.push_back({g->frame, g->frames, g->packet});
                joined = true;
            }
        }
    }
    return ranges;
}

std::vector<std::string> matching_encoder(const CopySource& source, const std::string& preset,
                                          long long crf) {
    const media::PictureStream& v = source.stream;
    const std::string profile = profile_option(v);
    if (profile.empty()) return {};
    // B-frames as the recording has them: none, without pyramid (one frame of reordering) or
    // with it (two).
    const char* reordering[] = {"bframes=0", "bframes=3:b-pyramid=none",
                                "bframes=3:b-pyramid=normal"};
    std::vector<std::string> a = {"-c:v", "libx264",           "-preset",    preset,
                                  "-crf", std::to_string(crf), "-profile:v", profile};
    if (v.level > 0) a.insert(a.end(), {"-level:v", fmt::fixed(v.level / 10.0, 1)});
    if (!v.pixel_format.empty()) a.insert(a.end(), {"-pix_fmt", v.pixel_format});
    a.insert(a.end(),
             {"-x264-params", reordering[std::clamp(source.reorder, 0, 2)], "-forced-idr", "1"});
    const std::pair<const char*, const std::string*> tags[] = {
        {"-color_range", &v.color_range},
        {"-colorspace", &v.color_space},
        {"-color_primaries", &v.color_primaries},
        {"-color_trc", &v.color_transfer}};
    for (const auto& [option, value] : tags) {
        if (!value->empty()) a.insert(a.end(), {option, *value});
    }
    return a;
}

}  // namespace brelvik::render
