/*
 * Builds the ffmpeg argument lists for encoding and for probing, and reads the encoder listing.
 * Being listed only shows that ffmpeg was built with an encoder, so encoder_opens runs a real
 * trial to learn whether it works on this machine. The trial takes its arguments from
 * encoder_options, so it tests the same kind of options a real encode gets.
 */
#include "encoders.h"

#include <algorithm>
#include <sstream>

#include "process.h"
#include "tools.h"

namespace brelvik::media {

std::vector<std::string> encoder_options(const std::string& name, const std::string& preset,
                                         long long crf) {
    const std::string q = std::to_string(crf);
    if (name.find("_nvenc") != std::string::npos) {
        // The zero bit rate lifts the rate target, leaving -cq to set the quality.
        std::vector<std::string> a = {"-c:v", name, "-rc", "vbr", "-cq", q, "-b:v", "0"};
        // Apple's players want HEVC in MP4 tagged so.
        if (name.rfind("hevc", 0) == 0) a.insert(a.end(), {"-tag:v", "hvc1"});
        return a;
    }
    if (name == "h264_qsv") return {"-c:v", name, "-global_quality", q};
    if (name == "h264_amf") return {"-c:v", name, "-rc", "cqp", "-qp_i", q, "-qp_p", q};
    // The clamp matters at the ends: CRF 55 gives 110 - 110 = 0, raised to 1, and anything below 5
    // stays at 100.
    if (name == "h264_videotoolbox") {
        // Its quality runs from 1 to 100, higher is better: CRF 23 is about 64.
        const long long quality = std::clamp(110 - 2 * crf, 1LL, 100LL);
        return {"-c:v", name, "-q:v", std::to_string(quality)};
    }
    // Any name not matched above ends here and is itself dropped, so a new hardware encoder needs
    // its own branch. Only this one uses the preset.
    return {"-c:v", kSoftwareEncoder, "-preset", preset, "-crf", q};
}

std::vector<std::string> listed_hardware_encoders(std::string_view encoders_text) {
    // Each encoder's line: six flag letters ("V....D"), its name, its description.
    std::vector<std::string> names;
    std::istringstream lines{std::string(encoders_text)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string flags, name;
        // ffmpeg's legend line "V..... = Video" passes this test with "=" as its name; it drops
        // out below, where names must match exactly.
        if (!(words >> flags >> name) || flags.size() != 6 || flags[0] != 'V') continue;
        names.push_back(name);
    }
    std::vector<std::string> listed;
    // Walking our own list makes the result follow its order, not ffmpeg's.
    for (const VideoEncoder& e : video_encoders()) {
        if (e.name != kSoftwareEncoder &&
            std::find(names.begin(), names.end(), e.name) != names.end())
            listed.push_back(e.name);
    }
    return listed;
}

std::vector<std::string> encoders_listing_command() {
    return {FFMPEG, "-hide_banner", "-encoders"};
}

std::vector<std::string> encoder_trial_command(const std::string& name) {
    std::vector<std::string> cmd = {FFMPEG,      "-hide_banner",
                                    "-loglevel", "error",
                                    "-f",        "lavfi",
                                    "-i",        "color=c=black:s=256x144:r=30",
                                    "-frames:v", "3"};
    // The preset reaches the command only when the name falls through to the software encoder.
    const std::vector<std::string> options = encoder_options(name, "ultrafast", 23);
    cmd.insert(cmd.end(), options.begin(), options.end());
    cmd.insert(cmd.end(), {"-f", "null", "-"});
    return cmd;
}

bool encoder_opens(const std::string& name) {
    // A crash (-1) counts as not opening, but ToolStartError passes through to the caller when
    // ffmpeg itself cannot start.
    return run_capture(encoder_trial_command(name)).exit_code == 0;
}

}  // namespace brelvik::media
