// Which pictures of a fast build are copied from the recording as they are instead of being
// encoded again: whole groups of pictures (a key frame and the frames up to the next) that lie
// inside a stretch played at 1x. The rest is encoded with settings that match the recording's
// stream, so that the joined stream decodes as one.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "media/tools.h"

namespace brelvik::render {

// A group of pictures that decodes on its own and is shown in exactly the frames it holds:
// frames [frame, frame + frames) of the recording, held by packets [packet, packet + frames) in
// decoding order.
struct PictureGroup {
    long long frame = 0;
    long long frames = 0;
    long long packet = 0;
};

// What a build needs to copy a recording's pictures.
struct CopySource {
    Failure refusal;                   // why the pictures are not copied (none when they are)
    std::vector<PictureGroup> groups;  // the groups that can be copied, in order
    // Frames by which decoding runs ahead of presentation (0 without B-frames); the encoded
    // pieces are made to run the same, so that the joined stream's decoding times rise.
    int reorder = 0;
    media::PictureStream stream;  // as probed, less its packets (the groups stand for them)
};

// Decides from the probed stream, the build's frame rate and the output path whether the
// pictures can be copied, and which groups. The groups are found only when they can.
CopySource copy_source(media::PictureStream stream, long long rate_num, long long rate_den,
                       const std::string& output_path);

// Frames [first, end) of the recording, played at 1x.
using FrameStretch = std::pair<long long, long long>;

// The copied pictures of a build: consecutive groups inside one stretch.
struct CopyRange {
    long long frame = 0;
    long long frames = 0;
    long long packet = 0;
};

// The copied ranges of stretches (in the recording's order, not overlapping): for each, the
// groups that lie whole inside it, consecutive ones joined.
std::vector<CopyRange> copy_ranges(const std::vector<FrameStretch>& stretches,
                                   const std::vector<PictureGroup>& groups);

// The encoder's options for the pieces that are encoded: the recording's codec, profile, level,
// pixel format, colour tags and reordering, a key frame wherever one is forced, and the build's
// speed preset and quality. Empty when the profile has no match (copy_source refuses those).
std::vector<std::string> matching_encoder(const CopySource& source, const std::string& preset,
                                          long long crf);

// The sample entry of a copied build: H.264 with the parameter sets inside the stream, as the
// pictures of two encoders need.
inline constexpr const char* IN_BAND_TAG = "avc3";

}  // namespace brelvik::render
