#include "window_scoring.h"

#include <algorithm>
#include <cmath>

namespace brelvik::scoring {
namespace {

constexpr double kFallbackStep = 0.25;
constexpr double kRmsShare = 0.7;
constexpr double kPeakShare = 0.3;
constexpr double kExciteFactor = 1.35;
constexpr double kVoiceFullScale = 0.35;
constexpr double kMotionFullScale = 25.0;
constexpr double kSceneFullScale = 1.0;
constexpr double kShortestWindow = 0.001;
constexpr double kRatioGuard = 1e-06;
constexpr double kLeastVoice = 0.03;
constexpr double kWeightGuard = 1e-06;

// trunc(t / step) clamped to [0, len]; clamping first keeps the integer conversion defined.
// Returns false when the quotient has no meaning (a zero or non-finite step).
bool block_index(double t, double step, size_t len, size_t& out) {
    double q = t / step;
    if (std::isnan(q)) return false;
    q = std::clamp(q, 0.0, static_cast<double>(len));
    out = static_cast<size_t>(std::trunc(q));
    return true;
}

struct BandLevel {
    double mean_rms = 0.0;
    double max_peak = 0.0;
};

// Mean RMS and maximum peak of the blocks in which [s, e) starts up to the block in which it ends.
bool band_level(const LoudnessSeries& series, double step, double s, double e, BandLevel& out) {
    const size_t len = std::min(series.rms.size(), series.peak.size());
    size_t a0 = 0, a1 = 0;
    if (!block_index(s, step, len, a0) || !block_index(e, step, len, a1)) return false;
    out = {};
    if (a1 <= a0) return true;
    double sum = 0.0;
    double peak = series.peak[a0];
    for (size_t k = a0; k < a1; ++k) {
        sum += series.rms[k];
        peak = std::max(peak, series.peak[k]);
    }
    out.mean_rms = sum / static_cast<double>(a1 - a0);
    out.max_peak = peak;
    return true;
}

}  // namespace

std::vector<ScoreWindow> build_windows(const WindowScoringInput& in) {
    std::vector<ScoreWindow> windows;
    if (!(in.duration > 0.0) || !(in.window_sec > 0.0) || !std::isfinite(in.duration)) {
        return windows;
    }
    static const LoudnessSeries kNoAudio;
    static const MotionSeries kNoMotion;
    const LoudnessSeries& audio = in.audio ? *in.audio : kNoAudio;
    const MotionSeries& given = in.motion_samples ? *in.motion_samples : kNoMotion;
    // The window walk below needs the samples in time order; a series out of order is sorted
    // (by time, then value) so that the result never depends on the order they came in.
    auto before = [](const MotionSample& a, const MotionSample& b) {
        return a.time < b.time || (a.time == b.time && a.value < b.value);
    };
    MotionSeries sorted_motion;
    if (!std::is_sorted(given.begin(), given.end(), before)) {
        sorted_motion = given;
        std::sort(sorted_motion.begin(), sorted_motion.end(), before);
    }
    const MotionSeries& motion = sorted_motion.empty() ? given : sorted_motion;
    SceneCutList cuts = in.scene_cuts ? *in.scene_cuts : SceneCutList{};
    std::sort(cuts.begin(), cuts.end());

    const double count_d = std::ceil(in.duration / in.window_sec);
    const size_t count = static_cast<size_t>(count_d);
    const double step =
        audio.times.size() > 1 ? audio.times[1] - audio.times[0] : kFallbackStep;

    const bool have_speech = in.speech && !in.speech->times.empty() &&
                             !in.speech->rms.empty() && !in.speech->peak.empty() &&
                             in.speech->times.size() >= 2;
    const double speech_step = have_speech ? in.speech->times[1] - in.speech->times[0] : 0.0;
    const double sens = clamp(in.speech_sens, 0.0, 1.0);
    const double ratio_thr = 0.82 - 0.25 * sens;
    const double abs_thr = 0.1 - 0.05 * sens;
    const double wsum = std::max(kWeightGuard, in.w_voice + in.w_motion + in.w_scene);

    windows.reserve(count);
    size_t mi = 0;
    size_t si = 0;
    for (size_t i = 0; i < count; ++i) {
        const double s = static_cast<double>(i) * in.window_sec;
        const double e = std::min(in.duration, s + in.window_sec);

        BandLevel full;
        if (!band_level(audio, step, s, e, full)) full = {};
        double voice = kRmsShare * full.mean_rms + kPeakShare * full.max_peak;
        if (full.max_peak >= in.voice_excite) voice *= kExciteFactor;

        while (mi < motion.size() && motion[mi].time < s) ++mi;
        double motion_sum = 0.0;
        size_t motion_n = 0;
        for (size_t j = mi; j < motion.size() && motion[j].time < e; ++j) {
            motion_sum += motion[j].value;
            ++motion_n;
        }
        const double motion_value = motion_n ? motion_sum / static_cast<double>(motion_n) : 0.0;

        while (si < cuts.size() && cuts[si] < s) ++si;
        size_t cut_n = 0;
        for (size_t j = si; j < cuts.size() && cuts[j] < e; ++j) ++cut_n;
        const double scene = static_cast<double>(cut_n) / std::max(kShortestWindow, e - s);

        const double voice_n = clamp(voice / kVoiceFullScale, 0.0, 1.0);
        const double motion_norm = clamp(motion_value / kMotionFullScale, 0.0, 1.0);
        const double scene_n = clamp(scene / kSceneFullScale, 0.0, 1.0);

        bool speech = false;
        BandLevel band;
        if (have_speech && speech_step != 0.0 && band_level(*in.speech, speech_step, s, e, band)) {
            const double energy = kRmsShare * band.mean_rms + kPeakShare * band.max_peak;
            const double ratio = energy / (voice + kRatioGuard);
            speech = energy >= abs_thr && ratio >= ratio_thr && voice >= kLeastVoice;
        }

        const double score =
            (in.w_voice * voice_n + in.w_motion * motion_norm + in.w_scene * scene_n) / wsum;
        windows.push_back({s, e, score, speech});
    }
    return windows;
}

}  // namespace brelvik::scoring
