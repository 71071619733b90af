// Vertical clips of the best moments (9:16 by default, for short-video sites): each moment cut
// from the recording at 1x with its own sound, its picture laid out in one of three ways.
#pragma once

#include <string>
#include <vector>

#include "build_result.h"
#include "build_settings.h"
#include "media/tools.h"
#include "scoring/shorts.h"
#include "segment_render.h"

namespace brelvik::render {

enum class ShortLayout {
    Crop,   // the middle of the picture, cut to the clip's shape
    Blur,   // the whole picture over a blurred, zoomed copy of itself
    Stack,  // a region of the picture (a face camera) over the middle of the rest
};

// The layouts' names on the command line: "crop", "blur", "stack".
const char* layout_name(ShortLayout l);
bool layout_of(const std::string& name, ShortLayout& out);

// A region of the recording's picture as fractions of its width and height.
struct Region {
    double x = 0.0, y = 0.0, w = 0.25, h = 0.25;
};

struct ShortPicture {
    ShortLayout layout = ShortLayout::Crop;
    int width = 1080;
    int height = 1920;
    Region region;  // for Stack
};

// "<input's name>_short_01_1-23-45.mp4": its place in the order and where it starts.
std::string short_file_name(const std::string& input, int number, double start);

// The filter graph of a layout for a recording of src_w x src_h pixels: `from` in, [v] out.
std::string short_graph(const ShortPicture& pic, int src_w, int src_h,
                        const std::string& from = "[0:v]");

// The command that writes one clip to `out`: the stretch cut as the build cuts a part at 1x.
std::vector<std::string> short_command(const std::string& input, const StretchCut& cut,
                                       const ShortPicture& pic, const RenderParams& p, int src_w,
                                       int src_h, bool with_sound, const std::string& out);

// Whether a region lies inside the picture and shows something.
bool region_inside(const Region& r);

// What the clips need to know of the recording, probed once for all of them.
struct ShortSource {
    std::string path;
    media::PictureSize size;
    bool sound = false;
    BuildFacts facts;  // its frame rate, where its picture starts, its number of frames
};
ShortSource probe_short_source(const std::string& input);

// Writes one clip under a temporary name, renamed into place once complete.
BuildResult write_short(const ShortSource& source, const scoring::ShortClip& clip,
                        const ShortPicture& pic, const RenderParams& p, const std::string& out,
                        const JobReporter& reporter);

}  // namespace brelvik::render
