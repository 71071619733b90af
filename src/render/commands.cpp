/*
 * Assembles ffmpeg argument lists, the text of concat lists and the output path; no tool is run
 * here. The three joins start from join_head, which makes the list input 0, then add their codecs
 * and end with the output path. Names of kept tracks come from kept_track_names, through
 * with_kept_tracks or directly in copied_join_command. Order matters throughout, because ffmpeg
 * applies options to the next input or output named after them.
 */
#include "commands.h"

#include <algorithm>
#include <ctime>
#include <filesystem>

#include "common/numfmt.h"
#include "common/paths.h"
#include "common/text.h"
#include "media/encoders.h"
#include "media/tools.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace brelvik::render {
namespace {

using paths::fs_path;
using paths::utf8;

// Whether the last component has an extension: leading dots do not count, and "name." has one.
bool has_extension(const std::string& path) {
    const std::string name = utf8(fs_path(path).filename());
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    // Something other than dots must precede the last dot: "clip.mp4" and "clip." pass, ".mp4"
    // does not. Dots in folder names play no part, as only the last component is examined.
    return name.substr(0, dot).find_first_not_of('.') != std::string::npos;
}

}  // namespace

std::string local_stamp() {
    const std::tm tm = platform::local_time(std::time(nullptr));
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
    return buf;
}

std::string normalize_output_path(const std::string& out_path, const std::string& default_ext,
                                  const std::string& stamp) {
    const std::string out = output_path_for(out_path, default_ext, stamp);
    const fs::path parent = fs_path(out).parent_path();
    // A bare file name has no parent and needs no folder. The path is returned even if creating
    // the folders fails, so getting one back does not prove that its folder exists.
    if (!out.empty() && !parent.empty()) {
        std::error_code ec;
        fs::create_directories(parent, ec);
    }
    return out;
}

std::string output_path_for(const std::string& out_path, const std::string& default_ext,
                            const std::string& stamp) {
    std::string s = text::trim(out_path);
    size_t b = 0, e = s.size();
    while (b < e && s[b] == '"') ++b;
    while (e > b && s[e - 1] == '"') --e;
    // Trimmed a second time for blanks that stood inside the quotes.
    s = text::trim(s.substr(b, e - b));
    // Empty input stays empty instead of turning into a name made of the extension alone.
    if (s.empty()) return s;

    std::error_code ec;
    const bool ends_with_sep = s.back() == '/' || s.back() == '\\';
    // The trailing separator marks a folder even if it does not exist yet. With the error code,
    // is_directory does not throw, and a path it cannot examine is treated as a file name.
    if (ends_with_sep || fs::is_directory(fs_path(s), ec)) {
        const std::string name =
            "highlights_" + (stamp.empty() ? local_stamp() : stamp) + default_ext;
        const char sep = static_cast<char>(fs::path::preferred_separator);
        // "/" is accepted on every platform, so "out/" takes the name directly, while an existing
        // folder typed as "out" first gets a separator.
        const bool ends_with_platform_sep = s.back() == sep || s.back() == '/';
        return ends_with_platform_sep ? s + name : s + sep + name;
    }
    if (!has_extension(s)) s += default_ext;
    return s;
}

std::string concat_list_text(const std::vector<std::string>& clips,
                             const std::vector<double>& lengths) {
    std::string text;
    for (size_t i = 0; i < clips.size(); ++i) {
        // Backslashes must be replaced before quotes are escaped, since the escape itself contains
        // a backslash that would otherwise become a slash. The name it's.mp4 ends up as
        // 'it'\''s.mp4'.
        std::string p = text::replace_all(clips[i], "\\", "/");
        p = text::replace_all(p, "'", "'\\''");
        text += "file '" + p + "'" + platform::text_line_end();
        // Clips beyond the end of `lengths` get no duration line, which also covers the empty
        // default.
        if (i < lengths.size())
            text += "duration " + fmt::fixed(lengths[i], 6) + platform::text_line_end();
    }
    return text;
}

std::vector<std::string> kept_track_names(const std::vector<media::AudioTrack>& kept_tracks) {
    std::vector<std::string> names;
    if (kept_tracks.size() < 2) return names;
    for (size_t i = 0; i < kept_tracks.size(); ++i) {
        // The index counts the output's audio streams, so kept_tracks must be in the order in
        // which those streams are mapped.
        const std::string stream = "-metadata:s:a:" + std::to_string(i);
        // MP4 keeps a track's name as its handler name; other containers take the title.
        if (!kept_tracks[i].title.empty()) {
            names.insert(names.end(), {stream, "title=" + kept_tracks[i].title, stream,
                                       "handler_name=" + kept_tracks[i].title});
        }
        if (!kept_tracks[i].language.empty())
            names.insert(names.end(), {stream, "language=" + kept_tracks[i].language});
    }
    return names;
}

namespace {

// A join's command with every kept track mapped and named (unchanged without kept tracks).
std::vector<std::string> with_kept_tracks(std::vector<std::string> cmd,
                                          const std::vector<media::AudioTrack>& kept_tracks) {
    if (kept_tracks.size() < 2) return cmd;
    // Steps over "-i" and its value, so the maps land right behind the input as output options.
    // The command must therefore contain "-i" with a path after it.
    const auto input = std::find(cmd.begin(), cmd.end(), "-i") + 2;
    const size_t at = static_cast<size_t>(input - cmd.begin());
    // Without explicit maps ffmpeg would choose a single audio stream and drop the other tracks.
    cmd.insert(cmd.begin() + static_cast<std::ptrdiff_t>(at), {"-map", "0:v", "-map", "0:a"});
    const std::vector<std::string> names = kept_track_names(kept_tracks);
    // The last element has to be the output path: the names go just before it, as options placed
    // after it would not apply to that file.
    cmd.insert(cmd.end() - 1, names.begin(), names.end());
    return cmd;
}

// The start of both joins: the list read by the concat demuxer, the position reported on the
// standard output.
std::vector<std::string> join_head(const std::string& list_path) {
    // Progress goes to standard output, apart from the error text on standard error. "-safe 0"
    // lets the demuxer accept file names it would otherwise reject. The list path comes last, so
    // callers can append a further input or output options directly.
    return {media::FFMPEG, "-y", "-hide_banner", "-loglevel", "error", "-nostats", "-progress",
            "pipe:1",      "-f", "concat",       "-safe",     "0",     "-i",       list_path};
}

}  // namespace

std::vector<std::string> join_command(const std::string& list_path, const RenderParams& p,
                                      const std::string& out_path,
                                      const std::vector<media::AudioTrack>& kept_tracks) {
    std::vector<std::string> cmd = join_head(list_path);
    const std::vector<std::string> video = media::encoder_options(p.encoder, p.preset, p.crf);
    cmd.insert(cmd.end(), video.begin(), video.end());
    // The output path stays last, as with_kept_tracks relies on it.
    cmd.insert(cmd.end(), {"-c:a", "aac", "-b:a", p.ab, "-movflags", "+faststart",
                           media::tool_path(out_path)});
    return with_kept_tracks(std::move(cmd), kept_tracks);
}

std::vector<std::string> trial_write_command(const std::string& path) {
    // Both generated sources are endless, so "-t" ends the file: 0.04 s at 25 frames per second is
    // one frame. Standing after the inputs, it limits the output.
    return {media::FFMPEG,
            "-y",
            "-hide_banner",
            "-loglevel",
            "error",
            "-f",
            "lavfi",
            "-i",
            "color=c=black:s=32x32:r=25",
            "-f",
            "lavfi",
            "-i",
            "anullsrc=r=48000:cl=stereo",
            "-t",
            "0.04",
            "-c:v",
            "libx264",
            "-preset",
            "ultrafast",
            "-c:a",
            "aac",
            "-movflags",
            "+faststart",
            media::tool_path(path)};
}

std::vector<std::string> join_copy_command(const std::string& list_path, const RenderParams& p,
                                           const std::string& out_path,
                                           const std::vector<media::AudioTrack>& kept_tracks) {
    std::vector<std::string> cmd = join_head(list_path);
    // The picture is not encoded, so of the parameters only the audio bitrate is used.
    cmd.insert(cmd.end(), {"-c:v", "copy", "-c:a", "aac", "-b:a", p.ab, "-movflags", "+faststart",
                           media::tool_path(out_path)});
    return with_kept_tracks(std::move(cmd), kept_tracks);
}

std::vector<std::string> copied_join_command(const std::string& picture_list,
                                             const std::string& sound_list, const std::string& tag,
                                             const RenderParams& p, const std::string& out_path,
                                             const std::vector<media::AudioTrack>& kept_tracks) {
    std::vector<std::string> cmd = join_head(picture_list);
    // The second input has to be named before any output option, so the sound list is tested here
    // and again below.
    if (!sound_list.empty())
        cmd.insert(cmd.end(), {"-f", "concat", "-safe", "0", "-i", sound_list});
    cmd.insert(cmd.end(), {"-map", "0:v", "-c:v", "copy", "-tag:v", tag});
    if (!sound_list.empty()) {
        // The sound list is input 1, hence "1:a". Without it no audio is mapped and kept_tracks
        // has no effect.
        cmd.insert(cmd.end(), {"-map", "1:a", "-c:a", "aac", "-b:a", p.ab});
        // Added directly, since with_kept_tracks would map the audio of input 0, which here is the
        // picture's list.
        const std::vector<std::string> names = kept_track_names(kept_tracks);
        cmd.insert(cmd.end(), names.begin(), names.end());
    }
    cmd.insert(cmd.end(), {"-movflags", "+faststart", media::tool_path(out_path)});
    return cmd;
}

}  // namespace brelvik::render
