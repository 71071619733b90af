/*
 * Builds and runs one ffmpeg command per vertical clip. probe_short_source gathers the recording's
 * facts once, and write_short uses them for each clip: cut_stretch gives the seek and the chains,
 * short_graph adds the layout, and short_command wraps both into arguments. The pieces join by
 * label, so the picture must leave the cut as [pic] and the layout as [v], with the sound as [a].
 * Output goes to a partial file that takes the final name only after it passes its check.
 */
#include "shorts.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "build_steps.h"
#include "common/numfmt.h"
#include "common/paths.h"
#include "media/encoders.h"
#include "media/tools.h"

namespace brelvik::render {
namespace {

// Rounds to the nearest even number, at least 2: 607.5 gives 304 * 2 = 608.
int even(double v) {
    return std::max(2, static_cast<int>(std::lround(v / 2.0)) * 2);
}

// The middle of the input cut to w:h and scaled to it.
std::string centre_cut(int w, int h) {
    const std::string ratio = std::to_string(w) + "/" + std::to_string(h);
    // The quotes keep the commas inside min() from ending the filter. One side stays whole and the
    // other shrinks: 1920x1080 cut to 1080:1920 keeps 607.5 x 1080, centred because crop is given
    // no offsets.
    return "crop='min(iw,ih*" + ratio + ")':'min(ih,iw/(" + ratio +
           "))',scale=" + std::to_string(w) + ":" + std::to_string(h) + ",setsar=1";
}

}  // namespace

const char* layout_name(ShortLayout l) {
    return l == ShortLayout::Blur ? "blur" : l == ShortLayout::Stack ? "stack" : "crop";
}

// Matches exactly, letter case included; an unknown name returns false and leaves `out` as it was.
bool layout_of(const std::string& name, ShortLayout& out) {
    for (ShortLayout l : {ShortLayout::Crop, ShortLayout::Blur, ShortLayout::Stack}) {
        if (name == layout_name(l)) {
            out = l;
            return true;
        }
    }
    return false;
}

std::string short_file_name(const std::string& input, int number, double start) {
    // Rounded to whole seconds, a negative start counting as 0: 5025.4 becomes 5025, written
    // 1-23-45.
    const auto s = std::llround(std::max(0.0, start));
    return paths::utf8(paths::fs_path(input).stem()) + "_short_" + fmt::zero_padded(number, 2) +
           "_" + std::to_string(s / 3600) + "-" + fmt::zero_padded(s / 60 % 60, 2) + "-" +
           fmt::zero_padded(s % 60, 2) + ".mp4";
}

std::string short_graph(const ShortPicture& pic, int src_w, int src_h, const std::string& from) {
    const int w = pic.width, h = pic.height;
    const std::string size = std::to_string(w) + ":" + std::to_string(h);
    switch (pic.layout) {
        case ShortLayout::Blur:
            // The back copy is scaled until it covers the frame and the excess cropped; the front
            // one is scaled until it fits inside, so nothing of it is lost.
            return from + "split=2[bg][fg];[bg]scale=" + size +
                   ":force_original_aspect_ratio=increase,crop=" + size +
                   ",gblur=sigma=24[back];[fg]scale=" + size +
                   ":force_original_aspect_ratio=decrease,setsar=1[front];[back][front]overlay="
                   "(W-w)/2:(H-h)/2,setsar=1[v]";
        case ShortLayout::Stack: {
            const Region& r = pic.region;
            // The region keeps its shape across the clip's width, between a quarter and half of
            // its height; the rest is the middle of the picture.
            const double rw = std::max(2.0, r.w * src_w), rh = std::max(2.0, r.h * src_h);
            // A 480x270 region in a 1080x1920 clip gives 1080 * 270 / 480 = 607.5, so 608 above
            // and 1312 below. Outside the limits of 480 and 960, centre_cut trims the region
            // instead of stretching it.
            const int top = std::clamp(even(w * rh / rw), even(h / 4.0), even(h / 2.0));
            const int bottom = h - top;
            const auto px = [](double v) { return std::to_string(std::max(0L, std::lround(v))); };
            return from + "split=2[r][g];[r]crop=" + px(rw) + ":" + px(rh) + ":" + px(r.x * src_w) +
                   ":" + px(r.y * src_h) + "," + centre_cut(w, top) + "[top];[g]" +
                   centre_cut(w, bottom) + "[bottom];[top][bottom]vstack=inputs=2[v]";
        }
        case ShortLayout::Crop:
            break;
    }
    // Crop leaves the switch to end here.
    return from + centre_cut(w, h) + "[v]";
}

std::vector<std::string> short_command(const std::string& input, const StretchCut& cut,
                                       const ShortPicture& pic, const RenderParams& p, int src_w,
                                       int src_h, bool with_sound, const std::string& out) {
    // The cut's chains come without output labels, so they are added here.
    std::string graph = cut.video + "[pic];" + short_graph(pic, src_w, src_h, "[pic]");
    // The [a] chain and its -map below depend on the same flag: ffmpeg rejects a graph that reads
    // a missing sound track.
    if (with_sound) graph += ";" + cut.sound + "[a]";
    std::vector<std::string> cmd = {media::FFMPEG,
                                    "-y",
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-nostats",
                                    "-ss",
                                    cut.seek,
                                    "-t",
                                    cut.read,
                                    "-i",
                                    media::tool_path(input),
                                    "-filter_complex",
                                    graph,
                                    "-map",
                                    "[v]"};
    const std::vector<std::string> video = media::encoder_options(p.encoder, p.preset, p.crf);
    cmd.insert(cmd.end(), video.begin(), video.end());
    if (with_sound) cmd.insert(cmd.end(), {"-map", "[a]", "-c:a", "aac", "-b:a", p.ab});
    // Moves the MP4 index to the front, so playback can start before the whole file has loaded.
    cmd.insert(cmd.end(), {"-movflags", "+faststart", media::tool_path(out)});
    return cmd;
}

bool region_inside(const Region& r) {
    // A NaN fails both comparisons, so it is refused too.
    const auto fraction = [](double v) { return v >= 0.0 && v <= 1.0; };
    return fraction(r.x) && fraction(r.y) && fraction(r.w) && fraction(r.h) && r.w > 0.0 &&
           r.h > 0.0 && r.x + r.w <= 1.0 && r.y + r.h <= 1.0;
}

ShortSource probe_short_source(const std::string& input) {
    ShortSource s;
    s.path = input;
    s.size = media::probe_picture_size(input);
    s.sound = !media::probe_audio_tracks(input).empty();
    const media::StreamTiming timing = media::probe_stream_timing(input);
    s.facts.rate_num = timing.rate_num;
    s.facts.rate_den = timing.rate_den;
    s.facts.picture_start = timing.picture_start;
    s.facts.source_frames = media::picture_frames(timing);
    return s;
}

BuildResult write_short(const ShortSource& source, const scoring::ShortClip& clip,
                        const ShortPicture& pic, const RenderParams& p, const std::string& out,
                        const JobReporter& reporter) {
    const media::PictureSize& size = source.size;
    if (size.width <= 0 || size.height <= 0) return BuildResult::failed("err_build_unreadable");
    // Cut on the recording's frame grid, as the build cuts its parts.
    const StretchCut cut = cut_stretch(clip.start, clip.end, source.facts);
    media::PartialFile partial(out);
    if (partial.path().empty()) return unwritable(out, partial.error());
    const BuildResult made = run_step(short_command(source.path, cut, pic, p, size.width,
                                                    size.height, source.sound, partial.path()),
                                      reporter);
    if (!made.ok()) return made;
    // Compared with the cut's own length, which may differ from end - start once fitted to whole
    // frames.
    if (Failure bad = finished_problem(partial.path(), cut.length))
        return BuildResult::failed(std::move(bad));
    // Must come last: every earlier return leaves without giving the clip its final name.
    if (!partial.commit()) return unwritable(out, partial.error());
    return BuildResult::built();
}

}  // namespace brelvik::render
