/*
 * Puts together ffmpeg filter and output texts; nothing is run here. The combined graph embeds the
 * plain motion filter, so motion is measured alike with and without pictures. Its [t] label is the
 * one thumbnail_output() maps, so the two must change together.
 */
#include "filters.h"

#include "common/numfmt.h"

namespace brelvik::analysis {

std::string speech_band_filter(int hp, int lp) {
    return "highpass=f=" + std::to_string(hp) + ",lowpass=f=" + std::to_string(lp);
}

std::string mono_pcm_filter(int sample_rate) {
    return "aformat=sample_fmts=s16:sample_rates=" + std::to_string(sample_rate) +
           ":channel_layouts=mono";
}

std::string motion_filter(int fps) {
    // Sampling comes first, so tblend subtracts neighbouring sampled frames and signalstats
    // averages that difference.
    return "fps=" + std::to_string(fps) +
           ",scale=160:-1,format=gray,tblend=all_mode=difference,signalstats";
}

std::string motion_and_thumbnails_graph(const std::string& input, int fps, double step,
                                        const std::string& stats_end) {
    // "round=up" takes, for each picture, the last frame at or before its moment.
    return input + "split=2[ms][ts];[ms]" + motion_filter(fps) + "," + stats_end +
           "[m];[ts]fps=1/" + fmt::shortest_real(step) +
           ":round=up,scale=160:-1,format=yuvj420p[t]";
}

std::vector<std::string> thumbnail_output(const std::string& folder) {
    return {"-map",
            "[t]",
            "-c:v",
            "mjpeg",
            "-q:v",
            "5",
            "-fps_mode",
            "passthrough",
            "-f",
            "image2",
            folder + "/%06d.jpg"};
}

std::string scene_filter(double floor, const std::string& print) {
    // The quotes keep the comma inside gt() from ending the filter.
    return "select='gt(scene," + fmt::shortest_real(floor) + ")'," + print;
}

}  // namespace brelvik::analysis
