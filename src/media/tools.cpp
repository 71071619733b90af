#include "tools.h"

#include <QDir>
#include <QStandardPaths>
#include <QStringList>
#include <charconv>
#include <cstdlib>
#include <map>
#include <system_error>
#include <tuple>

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

bool something_at(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

}  // namespace

std::string BASE = initial_base();
std::string FFMPEG = _resolve_tool("ffmpeg");
std::string FFPROBE = _resolve_tool("ffprobe");

std::string resource_path(const std::string& name) {
    return (fs::path(BASE) / name).string();
}

fs::path resolve_tool_in(const std::string& file_name, const std::vector<fs::path>& bases,
                         const std::string& path_env, const fs::path& default_base) {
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
    const CaptureResult r =
        run_capture({FFPROBE, "-v", "error", "-show_entries", "format=duration", "-of",
                     "default=noprint_wrappers=1:nokey=1", tool_path(path)});
    return parse_duration_text(r.output);
}

bool has_audio(const std::string& path) {
    std::string out;
    const int code = run_streaming(
        {FFPROBE, "-v", "error", "-select_streams", "a", "-show_entries", "stream=index", "-of",
         "csv=p=0", tool_path(path)},
        StderrMode::Separate, [&](std::string_view chunk) { out.append(chunk); },
        [](std::string_view) {});
    return code == 0 && !text::trim(decode_tool_text(out)).empty();
}

StreamKinds probe_stream_kinds(const std::string& path) {
    std::string out;
    run_streaming({FFPROBE, "-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0",
                   tool_path(path)},
                  StderrMode::Discard, [&](std::string_view chunk) { out.append(chunk); });
    StreamKinds kinds;
    std::string_view rest = out;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        const std::string line = text::trim(rest.substr(0, end));
        kinds.audio = kinds.audio || line == "audio";
        kinds.video = kinds.video || line == "video";
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return kinds;
}

std::vector<AudioTrack> probe_audio_tracks(const std::string& path) {
    std::string out;
    run_streaming({FFPROBE, "-v", "error", "-select_streams", "a", "-show_entries",
                   "stream=channels:stream_tags=title,handler_name,language", "-of", "default",
                   tool_path(path)},
                  StderrMode::Discard, [&](std::string_view chunk) { out.append(chunk); });
    std::vector<AudioTrack> tracks;
    AudioTrack t;
    std::string handler;
    std::string_view rest = out;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        const std::string line = text::trim(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const size_t eq = line.find('=');
        const std::string key = line.substr(0, eq);
        const std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
        if (line == "[/STREAM]") {
            if (t.title.empty() && handler != "SoundHandler") t.title = handler;
            if (t.language == "und") t.language.clear();
            t.number = static_cast<int>(tracks.size()) + 1;
            tracks.push_back(t);
            t = AudioTrack{};
            handler.clear();
        } else if (key == "channels") {
            t.channels = static_cast<int>(text::parse_int(value).value_or(0));
        } else if (key == "TAG:title") {
            t.title = value;
        } else if (key == "TAG:handler_name") {
            handler = value;
        } else if (key == "TAG:language") {
            t.language = value;
        }
    }
    return tracks;
}

namespace {

// "30000/1001" as a fraction; nothing for "0/0", "N/A" and anything else.
std::optional<std::pair<long long, long long>> parse_rate(const std::string& text) {
    const size_t slash = text.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const auto num = text::parse_int(text.substr(0, slash));
    const auto den = text::parse_int(text.substr(slash + 1));
    if (!num || !den || *num <= 0 || *den <= 0) return std::nullopt;
    return std::make_pair(*num, *den);
}

}  // namespace

PictureSize probe_picture_size(const std::string& path) {
    std::string out;
    run_streaming({FFPROBE, "-v", "error", "-select_streams", "v:0", "-show_entries",
                   "stream=width,height", "-of", "csv=p=0", tool_path(path)},
                  StderrMode::Discard, [&](std::string_view chunk) { out.append(chunk); });
    PictureSize size;
    const size_t comma = out.find(',');
    if (comma == std::string::npos) return size;
    const auto w = text::parse_int(text::trim(out.substr(0, comma)));
    const auto h = text::parse_int(
        text::trim(out.substr(comma + 1, out.find_first_of("\r\n", comma) - comma - 1)));
    if (w && h && *w > 0 && *h > 0) size = {static_cast<int>(*w), static_cast<int>(*h)};
    return size;
}

StreamTiming probe_stream_timing(const std::string& path) {
    std::string out;
    run_streaming({FFPROBE, "-v", "error", "-show_entries",
                   "stream=codec_type,r_frame_rate,avg_frame_rate,start_time", "-of", "default",
                   tool_path(path)},
                  StderrMode::Discard, [&](std::string_view chunk) { out.append(chunk); });
    StreamTiming t;
    std::optional<double> video_start, audio_start;
    std::vector<std::optional<double>> audio_starts;
    std::map<std::string, std::string> fields;
    auto end_stream = [&] {
        const std::string type = fields["codec_type"];
        const auto start = text::parse_double(fields["start_time"]);
        if (type == "video" && t.video_streams++ == 0) {
            video_start = start;
            auto rate = parse_rate(fields["r_frame_rate"]);
            const auto avg = parse_rate(fields["avg_frame_rate"]);
            const auto value = [](const auto& r) { return double(r->first) / double(r->second); };
            if (avg && (!rate || (value(rate) > 210 && value(avg) < 70))) rate = avg;
            if (rate) std::tie(t.rate_num, t.rate_den) = *rate;
        } else if (type == "audio") {
            if (t.audio_streams++ == 0) audio_start = start;
            audio_starts.push_back(start);
        }
        fields.clear();
    };
    std::string_view rest = out;
    while (!rest.empty()) {
        const size_t end = std::min(rest.find_first_of("\r\n"), rest.size());
        const std::string line = text::trim(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (line == "[/STREAM]") {
            end_stream();
        } else if (const size_t eq = line.find('='); eq != std::string::npos) {
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    if (video_start && audio_start) t.audio_offset = *audio_start - *video_start;
    for (const std::optional<double>& start : audio_starts)
        t.audio_offsets.push_back(video_start && start ? *start - *video_start : 0.0);
    return t;
}

std::string tool_path(const std::string& path) {
    return !path.empty() && path.front() == '-' ? "./" + path : path;
}

bool path_exists(const std::string& path) {
    return !path.empty() && something_at(fs::u8path(path));
}

}  // namespace brelvik::media
