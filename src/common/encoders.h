// The video encoders a build can drive: the software encoder, used unless the user chooses
// another, and the hardware encoders of the common graphics cards, used where this machine's
// ffmpeg has them and can open them.
#pragma once

#include <string>
#include <vector>

namespace brelvik {

struct VideoEncoder {
    std::string name;   // ffmpeg's name, also the code the settings and --encoder take
    std::string label;  // as the Encode frame lists a card's encoder (x264's is in the catalogue)
};

inline const std::string kSoftwareEncoder = "libx264";

// The software encoder first, then the hardware ones in the order they are offered.
inline const std::vector<VideoEncoder>& video_encoders() {
    static const std::vector<VideoEncoder> all = {
        {kSoftwareEncoder, "x264 (software)"}, {"h264_nvenc", "NVIDIA NVENC H.264"},
        {"hevc_nvenc", "NVIDIA NVENC HEVC"},   {"h264_qsv", "Intel Quick Sync H.264"},
        {"h264_amf", "AMD AMF H.264"},         {"h264_videotoolbox", "Apple VideoToolbox H.264"},
    };
    return all;
}

inline std::vector<std::string> video_encoder_names() {
    std::vector<std::string> names;
    for (const VideoEncoder& e : video_encoders()) names.push_back(e.name);
    return names;
}

}  // namespace brelvik
