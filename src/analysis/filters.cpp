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
    return "fps=" + std::to_string(fps) +
           ",scale=160:-1,format=gray,tblend=all_mode=difference,signalstats";
}

std::string scene_filter(double thresh) {
    return "select='gt(scene," + fmt::shortest_real(thresh) + ")',showinfo";
}

}  // namespace brelvik::analysis
