#include "chapters.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"

namespace brelvik::render {
namespace {

// A part that begins a chapter when it starts a run of such parts.
bool kept_part(const Segment& seg, const PartLength& part) {
    if (part.skipped || part.factor != 1.0) return false;
    return seg.cls == SegmentClass::H || seg.speech || seg.mark == MarkKind::Keep;
}

// "7", "07": the clock's fields.
std::string two(long long v) {
    return fmt::zero_padded(v, 2);
}

// A value of ffmpeg's metadata file: '=', ';', '#', '\' and line ends escaped by a backslash.
std::string metadata_value(const std::string& s) {
    std::string out;
    for (const char c : s) {
        if (c == '=' || c == ';' || c == '#' || c == '\\' || c == '\n') out += '\\';
        out += c;
    }
    return out;
}

// Whole seconds as "h:mm:ss" with `hours`, else "m:ss" ("mm:ss" with `two_minutes`).
std::string clock_of(long long s, bool hours, bool two_minutes) {
    if (hours) return std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60);
    return (two_minutes ? two(s / 60) : std::to_string(s / 60)) + ":" + two(s % 60);
}

long long milliseconds(double seconds) {
    return std::llround(seconds * 1000.0);
}

}  // namespace

std::string clock_title(double seconds) {
    const long long s = std::max(0LL, static_cast<long long>(std::floor(seconds + 1e-6)));
    return clock_of(s, s >= 3600, false);
}

std::vector<Chapter> chapters_of(const Timeline& timeline, const std::vector<PartLength>& parts) {
    std::vector<Chapter> out;
    double at = 0.0;
    bool in_run = false;
    const size_t n = std::min(timeline.size(), parts.size());
    for (size_t i = 0; i < n; ++i) {
        const PartLength& part = parts[i];
        // A cut part leaves no time; what follows it is another moment.
        if (part.skipped || !(part.seconds > 0.0)) {
            in_run = false;
            continue;
        }
        const bool kept = kept_part(timeline[i], part);
        // The output's first part, and every part that starts a run of kept ones, ten seconds
        // after the chapter before at the earliest.
        const bool starts =
            out.empty() || (kept && !in_run && at - out.back().start >= kShortestChapter);
        if (starts) out.push_back({at, at, clock_title(timeline[i].start)});
        in_run = kept;
        at += part.seconds;
    }
    // A last chapter too short joins the one before.
    if (out.size() > 1 && at - out.back().start < kShortestChapter) out.pop_back();
    for (size_t c = 0; c < out.size(); ++c) out[c].end = c + 1 < out.size() ? out[c + 1].start : at;
    return out;
}

std::string ffmetadata_text(const std::vector<Chapter>& chapters) {
    std::string text = ";FFMETADATA1\n";
    for (const Chapter& c : chapters) {
        text += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(milliseconds(c.start)) +
                "\nEND=" + std::to_string(milliseconds(c.end)) +
                "\ntitle=" + metadata_value(c.title) + "\n";
    }
    return text;
}

std::string chapter_list_text(const std::vector<Chapter>& chapters) {
    const bool hours = !chapters.empty() && std::llround(chapters.back().start) >= 3600;
    std::string text;
    for (const Chapter& c : chapters) {
        // The nearest second: a stamp is at most half a second from the chapter's frame.
        text += clock_of(std::llround(c.start), hours, true) + " " + c.title + "\n";
    }
    return text;
}

std::string chapter_list_path(const std::string& out) {
    const std::filesystem::path o = paths::fs_path(out);
    return paths::utf8(o.parent_path() / paths::fs_path(paths::utf8(o.stem()) + "_chapters.txt"));
}

std::vector<std::string> with_chapters(std::vector<std::string> cmd, const std::string& path) {
    if (path.empty() || cmd.empty()) return cmd;
    long long inputs = 0;
    size_t after = 0;
    for (size_t k = 0; k + 1 < cmd.size(); ++k) {
        if (cmd[k] == "-i") {
            ++inputs;
            after = k + 2;
        }
    }
    if (inputs == 0) return cmd;
    cmd.insert(cmd.begin() + static_cast<std::ptrdiff_t>(after), {"-f", "ffmetadata", "-i", path});
    cmd.insert(cmd.end() - 1, {"-map_chapters", std::to_string(inputs)});
    return cmd;
}

}  // namespace brelvik::render
