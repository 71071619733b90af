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

// The motion samples in time order: a series out of order is sorted (by time, then value), so
// that the result never depends on the order they came in. `copy` holds a sorted copy if needed.
const MotionSeries& ordered(const MotionSeries& given, MotionSeries& copy) {
    auto before = [](const MotionSample& a, const MotionSample& b) {
        return a.time < b.time || (a.time == b.time && a.value < b.value);
    };
    if (std::is_sorted(given.begin(), given.end(), before)) return given;
    copy = given;
    std::sort(copy.begin(), copy.end(), before);
    return copy;
}

// Walks the motion samples and the cuts once, window after window.
struct SeriesWalk {
    const MotionSeries& motion;
    const SceneCutList& cuts;
    size_t mi = 0;
    size_t si = 0;

    // Mean motion of the samples in [s, e).
    double mean_motion(double s, double e) {
        while (mi < motion.size() && motion[mi].time < s) ++mi;
        double sum = 0.0;
        size_t n = 0;
        for (size_t j = mi; j < motion.size() && motion[j].time < e; ++j) {
            sum += motion[j].value;
            ++n;
        }
        return n ? sum / static_cast<double>(n) : 0.0;
    }
    // Cuts per second in [s, e).
    double cut_rate(double s, double e) {
        while (si < cuts.size() && cuts[si] < s) ++si;
        size_t n = 0;
        for (size_t j = si; j < cuts.size() && cuts[j] < e; ++j) ++n;
        return static_cast<double>(n) / std::max(kShortestWindow, e - s);
    }
};

// The speech test of one window: the speech band must hold enough of the window's loudness.
struct SpeechTest {
    const LoudnessSeries* band = nullptr;
    double step = 0.0;
    double ratio_thr = 0.0;
    double abs_thr = 0.0;

    SpeechTest(const LoudnessSeries* speech, double sensitivity) {
        const bool usable =
            speech && speech->times.size() >= 2 && !speech->rms.empty() && !speech->peak.empty();
        band = usable ? speech : nullptr;
        step = usable ? speech->times[1] - speech->times[0] : 0.0;
        const double sens = clamp(sensitivity, 0.0, 1.0);
        ratio_thr = 0.82 - 0.25 * sens;
        abs_thr = 0.1 - 0.05 * sens;
    }
    bool operator()(double s, double e, double voice) const {
        BandLevel level;
        if (!band || step == 0.0 || !band_level(*band, step, s, e, level)) return false;
        const double energy = kRmsShare * level.mean_rms + kPeakShare * level.max_peak;
        const double ratio = energy / (voice + kRatioGuard);
        return energy >= abs_thr && ratio >= ratio_thr && voice >= kLeastVoice;
    }
};

// The voice test of a window. A step is voiced when the model's probability reaches the
// threshold; runs of voiced steps shorter than `shortest` are dropped as clicks, the rest widened
// by `kVoiceLead` before and `kVoiceTail` after, so that word starts and ends count (the model
// hears a voice about a sixth of a second past its last sound, so the tail is the shorter), and
// runs closer than `kVoiceJoin` joined, so that a pause for breath plays as it was spoken. A
// window is speech when the voiced time fills `share` of it, a run counting whole in the window
// that holds its middle: a short call across a window's edge counts as it would inside one.
// Sensitivity 1 is lenient, 0 strict.
class VoiceTest {
  public:
    VoiceTest(const VoiceSeries* series, double sensitivity) {
        if (!series || series->empty()) return;
        const double sens = clamp(sensitivity, 0.0, 1.0);
        m_start = series->start;
        m_step = series->step;
        m_share = 0.16 - 0.06 * sens;
        const float threshold = static_cast<float>(0.5 - 0.06 * sens);
        const double shortest = 0.16 - 0.06 * sens;
        const auto& p = series->probability;
        const long long lead = std::llround(kVoiceLead / m_step);
        const long long tail = std::llround(kVoiceTail / m_step);
        const long long n = static_cast<long long>(p.size());
        m_voiced.assign(p.size(), 0);
        for (long long k = 0; k < n;) {
            if (p[static_cast<size_t>(k)] < threshold) {
                ++k;
                continue;
            }
            long long end = k;
            while (end < n && p[static_cast<size_t>(end)] >= threshold) ++end;
            if (static_cast<double>(end - k) * m_step >= shortest - 1e-9) {
                for (long long j = std::max(0LL, k - lead); j < std::min(n, end + tail); ++j)
                    m_voiced[static_cast<size_t>(j)] = 1;
            }
            k = end;
        }
        join_close_runs();
        m_runs = runs();
    }
    bool active() const { return !m_voiced.empty(); }
    // The steps whose middle lies in [s, e).
    bool operator()(double s, double e) const {
        const auto [a, b] = steps_in(s, e);
        size_t voiced = 0;
        auto run = std::upper_bound(m_runs.begin(), m_runs.end(), a,
                                    [](size_t at, const auto& r) { return at < r.second; });
        for (; run != m_runs.end() && run->first < b; ++run) {
            const auto [from, to] = *run;
            const size_t middle = from + (to - from) / 2;
            voiced += middle >= a && middle < b ? to - from : std::min(to, b) - std::max(from, a);
        }
        return static_cast<double>(voiced) * m_step >= m_share * (e - s) && voiced > 0;
    }
    // Trims the speech of the windows to the voiced time: every voiced run that reaches into a
    // speech window plays as speech whole, also where it reaches into the windows beside it.
    // The windows tile the time line in steps of `window_sec`.
    void mark_speech_parts(std::vector<ScoreWindow>& windows, double window_sec) const {
        for (const auto& [a, b] : m_runs) {
            const double from = m_start + static_cast<double>(a) * m_step;
            const double to = m_start + static_cast<double>(b) * m_step;
            const auto [first, last] = windows_over(from, to, window_sec, windows.size());
            bool heard = false;
            for (size_t i = first; i < last && !heard; ++i) {
                const auto [sa, sb] = steps_in(windows[i].start, windows[i].end);
                heard = windows[i].speech && sa < b && sb > a;
            }
            for (size_t i = first; heard && i < last; ++i) {
                ScoreWindow& w = windows[i];
                const double part_from = std::max(from, w.start), part_to = std::min(to, w.end);
                if (!(part_to > part_from)) continue;
                const bool had = w.speech_to > w.speech_from;
                w.speech_from = had ? std::min(w.speech_from, part_from) : part_from;
                w.speech_to = had ? std::max(w.speech_to, part_to) : part_to;
            }
        }
        // No sliver of a window is left beside its speech: a plan never cuts finer than a frame.
        for (ScoreWindow& w : windows) {
            if (!(w.speech_to > w.speech_from)) continue;
            if (w.speech_from - w.start < kSliver) w.speech_from = w.start;
            if (w.end - w.speech_to < kSliver) w.speech_to = w.end;
        }
    }

  private:
    static constexpr double kVoiceLead = 0.2;
    static constexpr double kVoiceTail = 0.064;
    static constexpr double kVoiceJoin = 0.3;
    static constexpr double kSliver = 0.2;

    // The windows [first, last) that [from, to) reaches into.
    static std::pair<size_t, size_t> windows_over(double from, double to, double window_sec,
                                                  size_t count) {
        const double n = static_cast<double>(count);
        const double first = std::clamp(std::floor(from / window_sec) - 1.0, 0.0, n);
        const double last = std::clamp(std::ceil(to / window_sec) + 1.0, 0.0, n);
        return {static_cast<size_t>(first), static_cast<size_t>(last)};
    }
    std::pair<size_t, size_t> steps_in(double s, double e) const {
        const double first = std::ceil((s - m_start) / m_step - 0.5);
        const double last = std::ceil((e - m_start) / m_step - 0.5);
        const double size = static_cast<double>(m_voiced.size());
        return {static_cast<size_t>(std::clamp(first, 0.0, size)),
                static_cast<size_t>(std::clamp(last, 0.0, size))};
    }
    // The voiced runs as [first step, step after the last).
    std::vector<std::pair<size_t, size_t>> runs() const {
        std::vector<std::pair<size_t, size_t>> out;
        for (size_t k = 0; k < m_voiced.size();) {
            if (!m_voiced[k]) {
                ++k;
                continue;
            }
            size_t end = k;
            while (end < m_voiced.size() && m_voiced[end]) ++end;
            out.emplace_back(k, end);
            k = end;
        }
        return out;
    }
    void join_close_runs() {
        const auto all = runs();
        for (size_t i = 1; i < all.size(); ++i) {
            const size_t gap_from = all[i - 1].second, gap_to = all[i].first;
            if (static_cast<double>(gap_to - gap_from) * m_step < kVoiceJoin - 1e-9)
                std::fill(m_voiced.begin() + static_cast<std::ptrdiff_t>(gap_from),
                          m_voiced.begin() + static_cast<std::ptrdiff_t>(gap_to), 1);
        }
    }

    double m_start = 0.0, m_step = 0.0, m_share = 0.0;
    std::vector<char> m_voiced;
    std::vector<std::pair<size_t, size_t>> m_runs;  // the voiced runs, in order
};

}  // namespace

std::vector<float> chat_rate(const ChatSeries& chat, double delay) {
    std::vector<float> out(chat.rate.size(), 0.0f);
    if (chat.empty()) return out;
    constexpr double kSpread = 5.0;
    const double step = chat.step;
    const auto n = static_cast<long long>(chat.rate.size());
    // Prefix sums, so that every step's window is two lookups.
    std::vector<double> sum(chat.rate.size() + 1, 0.0);
    for (size_t k = 0; k < chat.rate.size(); ++k) sum[k + 1] = sum[k] + chat.rate[k];
    for (long long k = 0; k < n; ++k) {
        // The messages sent within 2.5 s of this step's middle plus the delay.
        const double centre = (static_cast<double>(k) + 0.5) * step + delay;
        const long long a = std::clamp(std::llround((centre - kSpread / 2) / step), 0LL, n);
        const long long b = std::clamp(std::llround((centre + kSpread / 2) / step), 0LL, n);
        out[static_cast<size_t>(k)] = static_cast<float>(
            (sum[static_cast<size_t>(b)] - sum[static_cast<size_t>(a)]) / kSpread);
    }
    return out;
}

namespace {

// The chat's part of a window: its mean rate against the loud end of the chat (the 95th
// percentile of the series), at most 1, so that a burst of the chat counts fully whatever the
// stream's audience.
class ChatLevel {
  public:
    ChatLevel(const ChatSeries* chat, double delay) {
        if (!chat || chat->empty()) return;
        m_step = chat->step;
        m_rate = chat_rate(*chat, delay);
        std::vector<float> sorted = m_rate;
        const size_t at = std::min(sorted.size() - 1, sorted.size() * 95 / 100);
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at),
                         sorted.end());
        m_full = std::max(1e-6, static_cast<double>(sorted[at]));
    }
    bool active() const { return !m_rate.empty(); }
    double operator()(double s, double e) const {
        const auto& r = m_rate;
        const auto a = static_cast<size_t>(std::max(0.0, std::floor(s / m_step + 1e-9)));
        const auto b = std::min(r.size(), static_cast<size_t>(std::ceil(e / m_step - 1e-9)));
        if (b <= a) return 0.0;
        double sum = 0.0;
        for (size_t k = a; k < b; ++k) sum += r[k];
        return clamp(sum / static_cast<double>(b - a) / m_full, 0.0, 1.0);
    }

  private:
    std::vector<float> m_rate;
    double m_step = 1.0;
    double m_full = 1.0;
};

}  // namespace

std::vector<ScoreWindow> build_windows(const WindowScoringInput& in) {
    std::vector<ScoreWindow> windows;
    if (!(in.duration > 0.0) || !(in.window_sec > 0.0) || !std::isfinite(in.duration)) {
        return windows;
    }
    static const LoudnessSeries kNoAudio;
    static const MotionSeries kNoMotion;
    const LoudnessSeries& audio = in.audio ? *in.audio : kNoAudio;
    MotionSeries sorted_motion;
    const MotionSeries& motion =
        ordered(in.motion_samples ? *in.motion_samples : kNoMotion, sorted_motion);
    SceneCutList cuts = in.scene_cuts ? *in.scene_cuts : SceneCutList{};
    std::sort(cuts.begin(), cuts.end());

    const size_t count = static_cast<size_t>(std::ceil(in.duration / in.window_sec));
    const double step = audio.times.size() > 1 ? audio.times[1] - audio.times[0] : kFallbackStep;
    const SpeechTest is_speech(in.speech, in.speech_sens);
    const VoiceTest is_voice(in.voice, in.speech_sens);
    const ChatLevel chat(in.chat, in.chat_delay);
    const double w_chat = chat.active() ? in.w_chat : 0.0;
    const double wsum = std::max(kWeightGuard, in.w_voice + in.w_motion + in.w_scene + w_chat);
    SeriesWalk walk{motion, cuts};

    windows.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const double s = static_cast<double>(i) * in.window_sec;
        const double e = std::min(in.duration, s + in.window_sec);
        BandLevel full;
        if (!band_level(audio, step, s, e, full)) full = {};
        double voice = kRmsShare * full.mean_rms + kPeakShare * full.max_peak;
        if (full.max_peak >= in.voice_excite) voice *= kExciteFactor;

        const double voice_n = clamp(voice / kVoiceFullScale, 0.0, 1.0);
        const double motion_n = clamp(walk.mean_motion(s, e) / kMotionFullScale, 0.0, 1.0);
        const double scene_n = clamp(walk.cut_rate(s, e) / kSceneFullScale, 0.0, 1.0);
        const double score = (in.w_voice * voice_n + in.w_motion * motion_n + in.w_scene * scene_n +
                              w_chat * chat(s, e)) /
                             wsum;
        const bool speech = is_voice.active() ? is_voice(s, e) : is_speech(s, e, voice);
        windows.push_back({s, e, score, speech});
    }
    if (is_voice.active()) is_voice.mark_speech_parts(windows, in.window_sec);
    return windows;
}

}  // namespace brelvik::scoring
