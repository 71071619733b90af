// Scoring a 6-hour recording: build_windows over full series and the whole auto-fit.
#include <benchmark/benchmark.h>

#include <random>

#include "scoring/autofit.h"
#include "scoring/plan.h"
#include "scoring/window_scoring.h"

using namespace brelvik;
using namespace brelvik::scoring;

namespace {

constexpr double kDuration = 6 * 3600.0;

struct Recording {
    LoudnessSeries audio, speech;
    MotionSeries motion;
    SceneCutList cuts;

    // Fills 86400 blocks for each loudness series and 216000 motion samples, ten a second. The
    // speech values are drawn from smaller ranges than the full band's, and the cuts stay in
    // random order.
    Recording() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        const size_t blocks = static_cast<size_t>(kDuration / 0.25);
        for (size_t i = 0; i < blocks; ++i) {
            const double t = static_cast<double>(i) * 0.25;
            audio.times.push_back(t);
            audio.rms.push_back(0.2 * u(rng));
            audio.peak.push_back(0.6 * u(rng));
            speech.times.push_back(t);
            speech.rms.push_back(0.15 * u(rng));
            speech.peak.push_back(0.4 * u(rng));
        }
        for (size_t i = 0; i < static_cast<size_t>(kDuration * 10); ++i) {
            motion.push_back({static_cast<double>(i) * 0.1, 30.0 * u(rng)});
        }
        for (int i = 0; i < 5000; ++i) cuts.push_back(kDuration * u(rng));
    }
};

// Built once on first use and kept until the program ends, so the three benchmarks share one
// recording and pointers into it stay valid.
const Recording& recording() {
    static const Recording r;
    return r;
}

// The scoring input the analysis job would hand over for this recording.
WindowScoringInput scoring_input(const Recording& r) {
    WindowScoringInput in;
    in.duration = kDuration;
    in.window_sec = 1.0;
    // The input only points at the series, so r must outlive it. Building one inside a timed loop
    // therefore copies no series.
    in.audio = &r.audio;
    in.motion_samples = &r.motion;
    in.scene_cuts = &r.cuts;
    in.speech = &r.speech;
    in.w_voice = 35;
    in.w_motion = 45;
    in.w_scene = 20;
    in.voice_excite = 0.18;
    in.speech_sens = 0.5;
    return in;
}

void BM_build_windows_6h(benchmark::State& state) {
    const Recording& r = recording();
    for (auto _ : state) {
        auto w = build_windows(scoring_input(r));
        benchmark::DoNotOptimize(w.data());
    }
}
BENCHMARK(BM_build_windows_6h)->Unit(benchmark::kMillisecond);

void BM_autofit_6h(benchmark::State& state) {
    const Recording& r = recording();
    // The windows are scored once before the loop, so the time reported is that of the fit alone.
    const auto windows = build_windows(scoring_input(r));
    FitSettings in;
    // 720 s out of 21600 s, a thirtieth of the recording.
    in.target_sec = 12 * 60;
    in.hi_pct = 22;
    in.min_seg = 1.0;
    in.speeds.speed_h = 1.0;
    in.speeds.speed_m = 6.0;
    in.speeds.speed_l = 6.0;
    in.speeds.behavior_m = brelvik::scoring::behavior_of("Speed");
    in.speeds.behavior_l = brelvik::scoring::behavior_of("Speed");
    for (auto _ : state) {
        auto best = autotune_to_target(windows, kDuration, in);
        benchmark::DoNotOptimize(best.estimate);
    }
    // Reported beside the time, to show how many windows the fit had to work on.
    state.counters["windows"] = static_cast<double>(windows.size());
}
BENCHMARK(BM_autofit_6h)->Unit(benchmark::kMillisecond);

// What the window does on every change of a setting after an analysis: scoring, auto-fit and
// estimate from the kept series of a 6-hour recording at 1-second windows.
void BM_replan_6h(benchmark::State& state) {
    const Recording& r = recording();
    // The series are copied here, ahead of the timed loop. The audio step and motion rate are not
    // set and keep their defaults.
    Measurements m;
    m.duration = kDuration;
    m.audio = r.audio;
    m.speech = r.speech;
    m.motion = r.motion;
    // The recording holds only the times of its cuts, while a scene also needs a score, so each
    // one gets 0.5.
    for (double t : r.cuts) m.scenes.push_back({t, 0.5});
    ScoreSettings s;
    s.window_sec = 1.0;
    s.w_voice = 35;
    s.w_motion = 45;
    s.w_scene = 20;
    s.voice_excite = 0.18;
    s.speech_sens = 0.5;
    FitSettings f;
    // Switched on here because make_plan() takes the choice from the settings, whereas
    // BM_autofit_6h calls the fit directly.
    f.auto_fit = true;
    f.target_sec = 12 * 60;
    f.hi_pct = 22;
    f.mid_pct = 55;
    f.min_seg = 1.0;
    f.speeds.speed_h = 1.0;
    f.speeds.speed_m = 6.0;
    f.speeds.speed_l = 6.0;
    f.speeds.behavior_m = brelvik::scoring::behavior_of("Speed");
    f.speeds.behavior_l = brelvik::scoring::behavior_of("Speed");
    for (auto _ : state) {
        // Scoring, fit and estimate all start again from the kept series in each iteration;
        // nothing is carried over from the plan before.
        Plan plan = make_plan(m, s, f);
        benchmark::DoNotOptimize(plan.estimate);
    }
}
BENCHMARK(BM_replan_6h)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
