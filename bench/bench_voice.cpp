// The voice model's own cost: a minute of game-like sound (noise, a chord and bursts) through the
// detector, chunk by chunk as the analysis feeds it. The counter is how many times faster than
// real time the model hears; the analysis hears every second of each track it listens to once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

#include "analysis/voice.h"

using namespace brelvik::analysis;

namespace {

std::vector<float> game_sound(double seconds) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> s(static_cast<size_t>(seconds * VOICE_RATE));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / VOICE_RATE;
        const bool burst = std::fmod(t, 17.0) < 3.0;
        s[i] = static_cast<float>(0.05 * noise(rng) + (burst ? 0.25 * noise(rng) : 0.0) +
                                  0.04 * std::sin(2 * M_PI * 196 * t) +
                                  0.04 * std::sin(2 * M_PI * 294 * t));
    }
    return s;
}

void BM_VoiceModel(benchmark::State& state) {
    const std::vector<std::string> paths = voice_model_paths();
    std::string why;
    std::optional<VoiceDetector> d =
        paths.empty() ? std::nullopt : VoiceDetector::open(paths.front(), why);
    if (!d) {
        state.SkipWithError(("no voice model: " + why).c_str());
        return;
    }
    constexpr double kSeconds = 60.0;
    const std::vector<float> sound = game_sound(kSeconds);
    std::vector<float> out;
    for (auto _ : state) {
        out.clear();
        d->reset();
        // In the pieces a pipe hands over.
        for (size_t at = 0; at < sound.size(); at += 4096)
            d->feed(sound.data() + at, std::min<size_t>(4096, sound.size() - at), out);
        benchmark::DoNotOptimize(out.data());
    }
    // Seconds of sound heard per second of time: 1000 / this is the model's milliseconds per
    // second of sound.
    state.counters["times_real_time"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_VoiceModel)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
