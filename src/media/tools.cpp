/*
 * Finds the ffmpeg and ffprobe programs at load time and turns ffprobe's printed answers about a
 * media file into numbers, tracks, timings and packet lists. A probe runs the tool, cuts its
 * output into trimmed lines or key=value fields and parses those; a value that is missing or does
 * not parse becomes a default or nothing. The timing probe starts a second run when the header's
 * frame rates disagree, and the time line's length and frame count are derived from its result.
 * The tools' paths are globals read at each run, so a changed path applies from the next run on.
 */
#include "tools.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <system_error>
#include <tuple>

#include "common/numfmt.h"
#include "common/text.h"
#include "platform/platform.h"
#include "process.h"

namespace fs = std::filesystem;

namespace brelvik::media {
namespace {

std::string initial_base() {
    fs::path dir = platform::executable_dir();
    return dir.empty() ? fs::current_path().string() : dir.string();
}

// symlink_status does not follow links, so a link whose target is gone still counts as something.
// The error code keeps an unreadable folder from throwing; the answer is then no.
bool something_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// Calls `line` with each line of a tool's output, trimmed.
template <typename Line>
void for_each_line(std::string_view out, Line&& line) {
    // CR and LF each end a line, so "a\r\nb" gives "a", an empty line and "b", and callbacks must
    // let empty lines pass. Without a line end, npos is cut down to the size and the rest is one
    // line.
    while (!out.empty()) {
        const size_t end = std::min(out.find_first_of("\r\n"), out.size());
        line(text::trim(out.substr(0, end)));
        out.remove_prefix(std::min(end + 1, out.size()));
    }
}

// Calls `stream` with the "key=value" fields of each stream that ffprobe's default output lists
// ("[STREAM]" … "[/STREAM]").
template <typename Stream>
void for_each_stream(std::string_view out, Stream&& stream) {
    // Handed over as a mutable map so that a callback may read a missing key with [] and get empty
    // text. It is cleared after each stream, or one stream's tags would show up in the next.
    // Fields after the last [/STREAM], such as those of [FORMAT], are never delivered.
    std::map<std::string, std::string> fields;
    for_each_line(out, [&](const std::string& line) {
        if (line == "[/STREAM]") {
            stream(fields);
            fields.clear();
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    });
}

// The whole standard output of a probe.
std::string probe_output(const std::vector<std::string>& args) {
    // The exit code is dropped: a failed probe gives whatever it printed, possibly nothing, and
    // the callers' defaults then apply.
    std::string out;
    run_streaming(args, StderrMode::Discard, [&](std::string_view chunk) { out.append(chunk); });
    return out;
}

// Calls `line` with each line of a probe's standard output as it comes, so that a long listing
// (a packet per line) is never held whole.
template <typename Line>
void probe_lines(const std::vector<std::string>& args, Line&& line) {
    std::string pending;
    run_streaming(args, StderrMode::Discard, [&](std::string_view chunk) {
        pending.append(chunk);
        // A chunk may end in the middle of a line. Of "0,0,K\n512,5" the part before the line end
        // is passed on, and "512,5" waits for the next chunk, or one packet would be read as two
        // rows.
        const size_t last = pending.find_last_of("\r\n");
        if (last == std::string::npos) return;
        for_each_line(std::string_view(pending).substr(0, last), line);
        pending.erase(0, last + 1);
    });
    for_each_line(pending, line);
}

}  // namespace

// These three are initialised in the order written here. Their order against globals of other
// source files is not fixed, so an initialiser elsewhere must not read them.
std::string BASE = initial_base();
std::string FFMPEG = _resolve_tool("ffmpeg");
std::string FFPROBE = _resolve_tool("ffprobe");

std::string resource_path(const std::string& name) {
    return (fs::path(BASE) / name).string();
}

fs::path resolve_tool_in(const std::string& file_name, const std::vector<fs::path>& bases,
                         const std::string& path_env, const fs::path& default_base) {
    // An earlier base wins over a later one, and its bin folder over the base itself. Existence
    // decides here, while the search of the path list below accepts an executable file only.
    for (const fs::path& base : bases) {
        for (const fs::path& candidate : {base / "bin" / file_name, base / file_name}) {
            if (something_at(candidate)) return candidate;
        }
    }
    if (platform::search_tools_on_path()) {
        const QStringList dirs =
            QString::fromStdString(path_env).split(QDir::listSeparator(), Qt::SkipEmptyParts);
        // An empty list would make Qt search the process's own PATH instead.
        if (!dirs.isEmpty()) {
            const QString found =
                QStandardPaths::findExecutable(QString::fromStdString(file_name), dirs);
            if (!found.isEmpty()) return fs::path(found.toStdString());
        }
    }
    return default_base / "bin" / file_name;
}

std::string _resolve_tool(const std::string& tool) {
    // getenv gives null when PATH is unset, and a std::string must not be built from null, hence
    // the empty text passed on below.
    const char* path = std::getenv("PATH");
    const fs::path exe_dir = platform::executable_dir();
    std::vector<fs::path> bases;
    if (!exe_dir.empty()) bases.push_back(exe_dir);
    const fs::path default_base = exe_dir.empty() ? fs::current_path() : exe_dir;
    return resolve_tool_in(platform::tool_file_name(tool), bases, path ? path : "", default_base)
        .string();
}

std::optional<double> parse_duration_text(const std::string& text) {
    const std::string t = text::trim(text);
    if (t.empty()) return std::nullopt;
    return text::parse_double(t);
}

std::optional<double> ffprobe_duration(const std::string& path) {
    // The output options strip the section marks and the key, leaving the bare number that
    // parse_duration_text needs; "duration=12.5" would not parse.
    const CaptureResult r =
        run_capture({FFPROBE, "-v", "error", "-show_entries", "format=duration", "-of",
                     "default=noprint_wrappers=1:nokey=1", tool_path(path)});
    return parse_duration_text(r.output);
}

bool has_audio(const std::string& path) {
    // Error text goes to a callback of its own that ignores it, so a message cannot pass for a
    // stream index. Audio streams 1 and 2 print two lines; any text at all means yes, provided the
    // tool ended with 0.
    std::string out;
    const int code = run_streaming(
        {FFPROBE, "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of",
         "csv=p=0", tool_path(path)},
        StderrMode::Separate, [&](std::string_view chunk) { out.append(chunk); },
        [](std::string_view) {});
    return code == 0 && !text::trim(decode_tool_text(out)).empty();
}

StreamKinds probe_stream_kinds(const std::string& path) {
    const std::string out = probe_output({FFPROBE, "-v", "error", "-show_entries",
                                          "stream=codec_type", "-of", "csv=p=0", tool_path(path)});
    StreamKinds kinds;
    for_each_line(out, [&](const std::string& line) {
        kinds.audio = kinds.audio || line == "audio";
        kinds.video = kinds.video || line == "video";
    });
    return kinds;
}

std::vector<AudioTrack> probe_audio_tracks(const std::string& path) {
    const std::string out =
        probe_output({FFPROBE, "-v", "error", "-select_streams", "a", "-show_entries",
                      "stream=index,channels:stream_tags=title,handler_name,language", "-of",
                      "default", tool_path(path)});
    std::vector<AudioTrack> tracks;
    for_each_stream(out, [&](std::map<std::string, std::string>& fields) {
        AudioTrack t;
        // Counts audio tracks, unlike index, which counts streams of all kinds: after a video at 0
        // and subtitles at 1, the first audio track has number 1 and index 2.
        t.number = static_cast<int>(tracks.size()) + 1;
        t.channels = static_cast<int>(text::parse_int(fields["channels"]).value_or(0));
        t.index = static_cast<int>(text::parse_int(fields["index"]).value_or(-1));
        t.title = fields["TAG:title"];
        const std::string& handler = fields["TAG:handler_name"];
        if (t.title.empty() && handler != "SoundHandler") t.title = handler;
        t.language = fields["TAG:language"] == "und" ? "" : fields["TAG:language"];
        tracks.push_back(std::move(t));
    });
    return tracks;
}

namespace {

// "30000/1001" as a fraction; nothing for "0/0", "N/A" and anything else.
std::optional<std::pair<long long, long long>> parse_rate(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto num = text::parse_int(text.substr(0, slash));
    const auto den = text::parse_int(text.substr(slash + 1));
    // Both parts must be positive, so callers may divide without checking for zero.
    if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
    return std::make_pair(*num, *den);
}

}  // namespace

PictureSize probe_picture_size(const std::string& path) {
    const std::string out =
        probe_output({FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height", "-of", "csv=p=0", tool_path(path)});
    PictureSize size;
    // In "1920,1080\n" the comma is at 4 and the line end at 9, so the height is 9 - 4 - 1 = 4
    // characters. Without a line end the count is huge and substr cuts it to the rest.
    const size_t comma = out.find(',');
    if (comma == std::string::npos) return size;
    const auto w = text::parse_int(text::trim(out.substr(0, comma)));
    const auto h = text::parse_int(
        text::trim(out.substr(comma + 1, out.find_first_of("\r\n", comma) - comma - 1)));
    if (w && h && *w > 0 && *h > 0) size = {static_cast<int>(*w), static_cast<int>(*h)};
    return size;
}

std::string picture_png(const std::string& path, double seconds, int width) {
    std::string png;
    try {
        // Placed before -i, -ss seeks in the input rather than decoding all that precedes the
        // moment. The height -2 keeps the shape and rounds to an even number: 320 wide from 1920 x
        // 1080 gives 180.
        const int rc =
            run_streaming({FFMPEG,
                           "-hide_banner",
                           "-loglevel",
                           "error",
                           "-nostdin",
                           "-ss",
                           fmt::fixed(std::max(seconds, 0.0), 3),
                           "-i",
                           tool_path(path),
                           "-map",
                           "0:v:0",
                           "-frames:v",
                           "1",
                           "-vf",
                           "scale=" + std::to_string(width) + ":-2",
                           "-c:v",
                           "png",
                           "-f",
                           "image2pipe",
                           "-"},
                          StderrMode::Discard, [&](std::string_view chunk) { png.append(chunk); });
        if (rc != 0) png.clear();
    } catch (const ToolStartError&) {
        // A tool that cannot be started simply means no picture here; the probes let this
        // exception through to their callers.
        png.clear();
    }
    return png;
}

PictureStream probe_picture_stream(const std::string& path) {
    PictureStream s;
    const std::string head = probe_output(
        {FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
         "stream=codec_name,profile,level,pix_fmt,width,height,color_range,color_space,"
         "color_primaries,color_transfer,time_base,nb_frames,avg_frame_rate:"
         "format=format_name,duration",
         "-of", "default", tool_path(path)});
    // ffprobe prints the word unknown for a missing colour tag; as empty text it leaves callers
    // one case to test.
    const auto known = [](const std::string& v) { return v == "unknown" ? std::string() : v; };
    // The packets to expect, so that their list is made once at its size: the header's count,
    // else the length at the average rate (a little more, for a rate that varies).
    std::optional<long long> counted;
    double rate = 0.0, length = 0.0;
    for_each_stream(head, [&](std::map<std::string, std::string>& fields) {
        s.codec = fields["codec_name"];
        s.profile = fields["profile"];
        s.level = static_cast<int>(text::parse_int(fields["level"]).value_or(0));
        s.pixel_format = fields["pix_fmt"];
        s.width = static_cast<int>(text::parse_int(fields["width"]).value_or(0));
        s.height = static_cast<int>(text::parse_int(fields["height"]).value_or(0));
        s.color_range = known(fields["color_range"]);
        s.color_space = known(fields["color_space"]);
        s.color_primaries = known(fields["color_primaries"]);
        s.color_transfer = known(fields["color_transfer"]);
        if (const auto tb = parse_rate(fields["time_base"]))
            std::tie(s.time_base_num, s.time_base_den) = *tb;
        counted = text::parse_int(fields["nb_frames"]);
        if (const auto r = parse_rate(fields["avg_frame_rate"]))
            rate = static_cast<double>(r->first) / static_cast<double>(r->second);
    });
    // A second pass, because for_each_stream does not deliver the [FORMAT] section. No duration
    // was asked of the stream, so a duration line here is the file's.
    for_each_line(head, [&](const std::string& line) {
        if (line.rfind("format_name=", 0) == 0) s.format = line.substr(12);
        if (line.rfind("duration=", 0) == 0)
            length = text::parse_double(line.substr(9)).value_or(0.0);
    });
    // Without a frame count, 30 fps over 100 s gives 1.05 * 30 * 100 = 3150, and room for 3214 is
    // reserved. The upper limit keeps an absurd header from causing a vast allocation.
    const double expected = counted ? static_cast<double>(*counted) : 1.05 * rate * length;
    if (expected > 0.0 && expected < 1e8) s.packets.reserve(static_cast<size_t>(expected) + 64);
    probe_lines({FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                 "packet=pts,dts,flags", "-of", "csv=p=0", tool_path(path)},
                [&](const std::string& line) {
                    // In "3003,0,K__" a is 4 and b is 6: pts 3003, dts 0, and K is looked for from
                    // b on. With no comma, a + 1 wraps to 0 and b is npos as well, so empty lines
                    // drop out.
                    const size_t a = line.find(','), b = line.find(',', a + 1);
                    if (b == std::string::npos) return;
                    const auto pts = text::parse_int(line.substr(0, a));
                    const auto dts = text::parse_int(line.substr(a + 1, b - a - 1));
                    // One packet without a pts makes the list untimed for good. It is still
                    // stored, with pts 0, so that the count and the decoding order stay complete.
                    s.timed = s.timed && pts.has_value();
                    s.packets.push_back({pts.value_or(0), dts.value_or(pts.value_or(0)),
                                         line.find('K', b) != std::string::npos});
                });
    // Gives memory back when over about a tenth is unused: at a capacity of 3214 that is below 321
    // * 9 = 2889 packets.
    if (s.packets.size() < s.packets.capacity() / 10 * 9) s.packets.shrink_to_fit();
    return s;
}

std::optional<long long> probe_frame_count(const std::string& path) {
    const std::string out =
        probe_output({FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=nb_frames", "-of", "csv=p=0", tool_path(path)});
    return text::parse_int(text::trim(out));
}

std::pair<long long, long long> rate_of_spacing(std::vector<double> intervals) {
    // The negated test removes NaN as well as the zero gaps of equal time stamps. What remains is
    // positive, which the division below relies on.
    std::erase_if(intervals, [](double d) { return !(d > 1e-4); });
    if (intervals.empty()) return {0, 0};
    std::sort(intervals.begin(), intervals.end());
    // The mean of the spacings close to the fastest fifth's, so that time stamps rounded to
    // milliseconds still tell 29.97 from 30.
    const double fast = intervals[intervals.size() / 5];
    double sum = 0.0;
    int n = 0;
    for (const double d : intervals) {
        // With six gaps of 0.033 s and four of 0.1 s, fast is the one at index 2, 0.033, and the
        // limit about 0.05, so the still parts are left out. The first gap is never above fast, so
        // n is at least 1.
        if (d > fast * 1.5) break;
        sum += d;
        ++n;
    }
    const double rate = static_cast<double>(n) / sum;
    constexpr std::pair<long long, long long> kCommon[] = {
        {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1},  {48, 1},  {50, 1}, {60000, 1001},
        {60, 1},       {72, 1}, {90, 1}, {100, 1},      {120, 1}, {144, 1}, {240, 1}};
    std::pair<long long, long long> best{0, 0};
    // Starting at the tolerance makes one test of "near enough" and "nearest". 29.98 is 0.03 % off
    // 30000/1001 and 0.07 % off 30, so the first wins.
    double closest = 0.015;
    for (const auto& [num, den] : kCommon) {
        const double off = std::abs(rate / (static_cast<double>(num) / den) - 1.0);
        if (off < closest) {
            closest = off;
            best = {num, den};
        }
    }
    // No common rate is near: 15.1 becomes 15/1. The floor of 1 keeps gaps of several seconds from
    // rounding to 0, which the caller takes as no rate.
    if (best.first == 0) best = {std::max(1LL, std::llround(rate)), 1};
    return best;
}

namespace {

// The spacing of the first few hundred frames of the first video stream, in seconds.
std::vector<double> frame_spacing(const std::string& path) {
    const std::string out =
        probe_output({FFPROBE, "-v", "error", "-select_streams", "v:0", "-read_intervals", "%+#600",
                      "-show_entries", "packet=pts_time", "-of", "csv=p=0", tool_path(path)});
    std::vector<double> times;
    for_each_line(out, [&](const std::string& line) {
        if (const auto t = text::parse_double(line)) times.push_back(*t);
    });
    // Packets come in decoding order, which need not be time order: 0, 0.1, 0.033, 0.067 would
    // give negative gaps. Fewer than two times give no gaps.
    std::sort(times.begin(), times.end());
    std::vector<double> gaps;
    for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
    return gaps;
}

}  // namespace

StreamTiming probe_stream_timing(const std::string& path) {
    const std::string out = probe_output(
        {FFPROBE, "-v", "error", "-show_entries",
         "stream=codec_type,r_frame_rate,avg_frame_rate,start_time,duration:format=start_time",
         "-of", "default", tool_path(path)});
    StreamTiming t;
    std::optional<double> video_start;
    std::vector<std::optional<double>> audio_starts;
    bool variable = false;
    for_each_stream(out, [&](std::map<std::string, std::string>& fields) {
        const std::string type = fields["codec_type"];
        const auto start = text::parse_double(fields["start_time"]);
        if (type == "video" && t.video_streams++ == 0) {
            video_start = start;
            t.picture_length = text::parse_double(fields["duration"]).value_or(0.0);
            auto rate = parse_rate(fields["r_frame_rate"]);
            const auto avg = parse_rate(fields["avg_frame_rate"]);
            const auto value = [](const auto& r) { return double(r->first) / double(r->second); };
            // A time base given as the rate says nothing of the frames' spacing either.
            const bool time_base = avg && (!rate || (value(rate) > 210 && value(avg) < 70));
            // 1000/1 with an average of 30/1 becomes 30/1 and counts as variable. 60/1 with an
            // average of 40/1 stays for now, but is a third off and so variable too; 30/1 with
            // 30000/1001 is 0.1 % off and is not.
            if (time_base) rate = avg;
            if (rate) std::tie(t.rate_num, t.rate_den) = *rate;
            variable =
                time_base || (rate && avg && std::abs(value(avg) / value(rate) - 1.0) > 0.005);
        } else if (type == "audio") {
            ++t.audio_streams;
            audio_starts.push_back(start);
        }
    });
    // Done after all streams are read, since audio may be listed before the video. Video at 0.5
    // and audio at 0 give -0.5: the sound comes first. A missing start still fills its place, so
    // that positions match the tracks.
    for (const std::optional<double>& start : audio_starts)
        t.audio_offsets.push_back(video_start && start ? *start - *video_start : 0.0);
    if (!t.audio_offsets.empty()) t.audio_offset = t.audio_offsets.front();
    // The file's own start follows the streams' entries.
    std::optional<double> file_start;
    bool in_format = false;
    for_each_line(out, [&](const std::string& line) {
        // Streams print a start_time too. The flag rises at [FORMAT], holds on the lines after it
        // and falls at [/FORMAT], so that the file's own is taken.
        in_format = line == "[FORMAT]" || (in_format && line != "[/FORMAT]");
        if (in_format && line.rfind("start_time=", 0) == 0)
            file_start = text::parse_double(line.substr(11));
    });
    if (video_start && file_start) t.picture_start = std::max(0.0, *video_start - *file_start);
    if (variable) {
        // If no spacing can be measured, the rate taken from the header above stays.
        if (const auto rate = rate_of_spacing(frame_spacing(path)); rate.first > 0)
            std::tie(t.rate_num, t.rate_den) = rate;
    }
    return t;
}

std::optional<double> timeline_length(const std::string& path, const StreamTiming& timing) {
    const std::optional<double> length = ffprobe_duration(path);
    // A picture start at or beyond the end would leave no length, so it is disregarded. A length
    // of 60.5 with the picture at 0.5 gives 60.
    if (!length || timing.picture_start <= 0.0 || timing.picture_start >= *length) return length;
    return *length - timing.picture_start;
}

long long picture_frames(const StreamTiming& t) {
    if (t.rate_num <= 0 || t.rate_den <= 0 || !(t.picture_length > 0.0)) return 0;
    // 10.01 s at 30000/1001 is 300 frames; rounding keeps a floating result just below 300 from
    // losing one.
    return std::llround(t.picture_length * static_cast<double>(t.rate_num) /
                        static_cast<double>(t.rate_den));
}

std::string tool_path(const std::string& path) {
    return !path.empty() && path.front() == '-' ? "./" + path : path;
}

bool path_exists(const std::string& path) {
    return !path.empty() && something_at(fs::u8path(path));
}

}  // namespace brelvik::media
