// Reading and writing the remembered series of a 6-hour recording (0.25 s audio blocks, motion at
// 2 frames per second): what a repeated analysis costs instead of four decodes.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <random>

#include "stored/analysis_cache.h"

using namespace brelvik;

namespace {

constexpr double kDuration = 6 * 3600.0;

// Six hours make 21600 / 0.25 = 86400 blocks in each loudness series and 43200 motion samples. The
// scene times are drawn at random and left unsorted. The fixed seed gives both benchmarks the same
// values.
Measurements six_hours() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Measurements m;
    m.duration = kDuration;
    m.audio_step = 0.25;
    m.motion_fps = 2;
    for (size_t i = 0; i < static_cast<size_t>(kDuration / 0.25); ++i) {
        const double t = static_cast<double>(i) * 0.25;
        for (LoudnessSeries* s : {&m.audio, &m.speech}) {
            s->times.push_back(t);
            s->rms.push_back(0.2 * u(rng));
            s->peak.push_back(0.6 * u(rng));
        }
    }
    for (size_t i = 0; i < static_cast<size_t>(kDuration * 2); ++i)
        m.motion.push_back({static_cast<double>(i) * 0.5, 30.0 * u(rng)});
    for (int i = 0; i < 5000; ++i) m.scenes.push_back({kDuration * u(rng), u(rng)});
    return m;
}

void BM_cache_store_6h(benchmark::State& state) {
    // Declared before the cache, so the folder is removed only after the cache object is gone.
    QTemporaryDir dir;
    const core::AnalysisCache cache(dir.path().toStdString());
    const Measurements m = six_hours();
    // Each iteration stores under the same key, so from the second one on the key has been used
    // before.
    for (auto _ : state) benchmark::DoNotOptimize(cache.store("key", m));
}
BENCHMARK(BM_cache_store_6h)->Unit(benchmark::kMillisecond);

void BM_cache_find_6h(benchmark::State& state) {
    QTemporaryDir dir;
    const core::AnalysisCache cache(dir.path().toStdString());
    // Stored once outside the loop, so that only the lookup is timed.
    cache.store("key", six_hours());
    for (auto _ : state) {
        // The 0.25 and 2 repeat the step and frame rate that six_hours() wrote.
        auto m = cache.find("key", 0.25, 2, 0.35);
        benchmark::DoNotOptimize(m.audio->rms.data());
    }
}
BENCHMARK(BM_cache_find_6h)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
