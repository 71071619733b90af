// A stand-in for ffmpeg on a machine without a graphics card's encoder: a script that lists
// AMD's H.264 encoder among the real ffmpeg's encoders and cannot open it (or, when asked, opens
// it for the trial only), and passes every other command to the real ffmpeg.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace brelvik::testing {

inline constexpr const char* kStandInEncoder = "h264_amf";

// Writes the script into `folder` and returns its path; `real` is the real ffmpeg.
inline std::string write_stand_in_ffmpeg(const std::filesystem::path& folder,
                                         const std::string& real, bool trial_opens) {
    const std::filesystem::path script = folder / (trial_opens ? "ffmpeg-opens" : "ffmpeg-fails");
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "case \" $* \" in\n"
           "  *\" -encoders \"*)\n"
           "    '"
        << real
        << "' \"$@\" || exit $?\n"
           "    echo ' V....D h264_amf             AMD AMF H.264 Encoder (codec h264)'\n"
           "    exit 0 ;;\n"
           "  *\" h264_amf \"*\" -f null \"*)\n"
        << (trial_opens ? "    exit 0 ;;\n"
                        : "    echo 'DLL amfrt64.dll failed to open' >&2; exit 1 ;;\n")
        << "  *\" h264_amf \"*)\n"
           "    echo 'DLL amfrt64.dll failed to open' >&2; exit 1 ;;\n"
           "esac\n"
           "exec '"
        << real << "' \"$@\"\n";
    out.close();
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

}  // namespace brelvik::testing
