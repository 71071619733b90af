// Where the program finds the media tools and its resource files, and the two probes of a media
// file that the jobs need.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brelvik::media {

// The program's own directory (that of the running executable), absolute.
extern std::string BASE;
// Paths of the two tools, resolved once at program load (tests may point them elsewhere).
extern std::string FFMPEG;
extern std::string FFPROBE;

// Where a resource file that accompanies the program is looked for (not tested for existence).
std::string resource_path(const std::string& name);

// First existing candidate among base/bin/<file> and base/<file> for each base in order, then
// (where the platform does so) a search of `path_env`; otherwise default_base/bin/<file>,
// which does not exist.
std::filesystem::path resolve_tool_in(const std::string& file_name,
                                      const std::vector<std::filesystem::path>& bases,
                                      const std::string& path_env,
                                      const std::filesystem::path& default_base);

// resolve_tool_in with the program's folder and the process's PATH; `tool` is "ffmpeg" or
// "ffprobe" (the platform adds ".exe" where it must).
std::string _resolve_tool(const std::string& tool);

// Duration in seconds read from ffprobe's format=duration; nothing when the output is not
// exactly one number (N/A, an error message, extra lines). Throws ToolStartError.
std::optional<double> ffprobe_duration(const std::string& path);

// Reads a probe's text as a duration: the trimmed text must be one decimal number.
std::optional<double> parse_duration_text(const std::string& text);

// True when the file has at least one audio stream. Throws ToolStartError.
bool has_audio(const std::string& path);

// Which kinds of stream a file has (audio, video); both false when the probe cannot tell.
struct StreamKinds {
    bool audio = false;
    bool video = false;
};
StreamKinds probe_stream_kinds(const std::string& path);

// One audio stream of a file, numbered from 1 in the file's order of audio streams (track 1 is
// "-map 0:a:0").
struct AudioTrack {
    int number = 0;
    int channels = 0;
    std::string title;     // the title tag, else a handler name that says more than "SoundHandler"
    std::string language;  // the language tag; empty when none or "und"
    int index = -1;        // the stream's index in the file (-1 when unknown)
};
std::vector<AudioTrack> probe_audio_tracks(const std::string& path);

// The streams of a file as the timing of a build needs them.
struct StreamTiming {
    int audio_streams = 0;
    int video_streams = 0;
    // Frame rate of the first video stream as a fraction (0/0 when unknown): r_frame_rate, or
    // avg_frame_rate where r_frame_rate is a time base rather than a rate (as ffmpeg chooses).
    long long rate_num = 0;
    long long rate_den = 0;
    // Start of the first audio stream relative to the first video stream, in seconds (0 when
    // either is missing or has no start time).
    double audio_offset = 0.0;
    // The same for every audio stream in the file's order (0 where a start time is missing).
    std::vector<double> audio_offsets;
    // Where the picture starts after the file's start (a seek position in the picture's clock
    // plus this is the tool's seek position), and the picture's length (0 when unknown).
    double picture_start = 0.0;
    double picture_length = 0.0;
};

// The picture's frames on its rate's grid (0 when the rate or the length is unknown).
long long picture_frames(const StreamTiming& t);
// With a variable frame rate (r_frame_rate and avg_frame_rate differ), the rate is that of the
// recording's fastest common stretches, read from the spacing of its first frames: a screen
// recording that is two thirds 30 fps gets 30 fps, not the 10 fps of its still parts.
StreamTiming probe_stream_timing(const std::string& path);

// The length of a recording's time line, which runs on the picture's clock: the file's length
// less the sound that comes before the picture. Nothing when the length is unknown.
std::optional<double> timeline_length(const std::string& path, const StreamTiming& timing);

// The frame rate that frames spaced by these intervals (seconds) show: the spacing of the
// fastest fifth (averaged), snapped to the common rate it is within 1.5 % of. 0/0 when there are
// none.
std::pair<long long, long long> rate_of_spacing(std::vector<double> intervals);

// Width and height of the first video stream (0 x 0 when unknown).
struct PictureSize {
    int width = 0;
    int height = 0;
};
PictureSize probe_picture_size(const std::string& path);

// The first video stream as a build that copies its pictures needs it: how it is coded, the
// container that holds it, and every packet in decoding order.
struct PicturePacket {
    long long pts = 0;  // in the stream's time base
    long long dts = 0;
    bool key = false;
};
struct PictureStream {
    std::string format;  // the container as ffprobe names it ("mov,mp4,m4a,3gp,3g2,mj2")
    std::string codec;   // "h264", "hevc", …
    std::string profile;
    int level = 0;  // as the stream codes it (H.264: 31 for 3.1; HEVC: 30 x the level)
    std::string pixel_format;
    int width = 0;
    int height = 0;
    // The colour tags, empty where unknown.
    std::string color_range, color_space, color_primaries, color_transfer;
    long long time_base_num = 0;
    long long time_base_den = 0;
    std::vector<PicturePacket> packets;
    bool timed = true;  // every packet has its presentation time
};
PictureStream probe_picture_stream(const std::string& path);

// One picture of the first video stream near `seconds`, `width` pixels wide (its height keeps the
// picture's shape), as PNG bytes; empty when the tool could not make it.
std::string picture_png(const std::string& path, double seconds, int width);

// The number of frames the first video stream's header gives (nothing when it gives none).
std::optional<long long> probe_frame_count(const std::string& path);

// A user's path as a tool argument: a relative path that begins with "-" would be read as an
// option, so it is handed over as "./-name"; every other path is unchanged.
std::string tool_path(const std::string& path);

// Whether something exists at the path (file, folder or anything else).
bool path_exists(const std::string& path);

}  // namespace brelvik::media
