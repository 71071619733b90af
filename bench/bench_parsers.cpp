// Our side of the analysis for one hour of recording: reducing the PCM of the sound track and
// parsing the motion and scene output.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "analysis/stream_parsers.h"

using namespace brelvik::analysis;

namespace {

// 65536 bytes are 32768 samples, or 4.096 s at 8000 Hz. With 2000 samples to a 0.25 s block that
// is 16.4 blocks, so chunks end in the middle of a block.
constexpr size_t kChunk = 64 * 1024;

// One hour of 16-bit mono at 8000 Hz, 57,600,000 bytes of seeded noise. It is built on the first
// call, which the benchmark makes before its timed loop.
const std::string& pcm_hour() {
    static const std::string bytes = [] {
        std::mt19937 rng(5);
        std::string b(3600ull * 8000 * 2, '\0');
        for (auto& c : b) c = static_cast<char>(rng());
        return b;
    }();
    return bytes;
}

// What "metadata=print" writes for one hour at 2 frames per second, with progress lines mixed in.
const std::string& motion_hour() {
    static const std::string text = [] {
        std::string t;
        char buf[256];
        for (int i = 0; i < 7200; ++i) {
            // The average cycles through 97 values from 0 to 35.52. A record takes about 200
            // characters, which fits the buffer.
            std::snprintf(buf, sizeof buf,
                          "frame:%d    pts:%d       pts_time:%.1f\n"
                          "lavfi.signalstats.YMIN=0\nlavfi.signalstats.YLOW=1\n"
                          "lavfi.signalstats.YAVG=%.4f\nlavfi.signalstats.YHIGH=12\n"
                          "lavfi.signalstats.YMAX=80\nlavfi.signalstats.UMIN=128\n",
                          i, i, i * 0.5, (i % 97) * 0.37);
            t += buf;
            // After every fourth record comes a progress line ended by a bare carriage return, so
            // the next record starts without a newline before it.
            if (i % 4 == 0)
                t += "frame=  120 fps= 60 q=-0.0 size=N/A time=00:00:04.00 bitrate=N/A speed=2x    "
                     "\r";
        }
        return t;
    }();
    return text;
}

const std::string& scene_hour() {
    static const std::string text = [] {
        std::string t;
        char buf[256];
        // A frame scored above the floor every quarter of a second.
        for (int i = 0; i < 4 * 3600; ++i) {
            // The score runs through six-digit fractions: i = 1 gives 0.007919, and i = 200 gives
            // 1583800 % 1000000, printed as 0.583800.
            std::snprintf(buf, sizeof buf,
                          "[Parsed_metadata_9 @ 0x5581] frame:%-4d pts:%-7d pts_time:%.3f\n"
                          "[Parsed_metadata_9 @ 0x5581] lavfi.scene_score=0.%06d\n",
                          i, i * 512, i * 0.25, (i * 7919) % 1000000);
            t += buf;
            t += "frame=  120 fps= 60 q=-0.0 size=N/A time=00:00:04.00 bitrate=N/A speed=2x    \r";
        }
        return t;
    }();
    return text;
}

void BM_pcm_reduce_1h(benchmark::State& state) {
    const std::string& b = pcm_hour();
    for (auto _ : state) {
        // A new reducer for each iteration, since the series of one hour would otherwise be added
        // to the last.
        PcmBlockReducer r(8000, 0.25);
        // The size is no multiple of the chunk; substr cuts the last piece down to the 59392 bytes
        // that are left.
        for (size_t pos = 0; pos < b.size(); pos += kChunk)
            r.feed(std::string_view(b).substr(pos, kChunk));
        benchmark::DoNotOptimize(r.series().rms.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}
BENCHMARK(BM_pcm_reduce_1h)->Unit(benchmark::kMillisecond);

void BM_motion_parse_1h(benchmark::State& state) {
    const std::string& t = motion_hour();
    for (auto _ : state) {
        MotionPairer p;
        // The splitter calls back into p by reference, so p has to be declared first. Pieces of
        // 4096 bytes cut through lines, which puts the joining of split lines into the measured
        // time.
        LineSplitter s([&](std::string_view l) { p.feed_line(l); });
        for (size_t pos = 0; pos < t.size(); pos += 4096)
            s.feed(std::string_view(t).substr(pos, 4096));
        s.finish();
        benchmark::DoNotOptimize(p.samples().data());
    }
}
BENCHMARK(BM_motion_parse_1h)->Unit(benchmark::kMillisecond);

void BM_scene_parse_1h(benchmark::State& state) {
    const std::string& t = scene_hour();
    for (auto _ : state) {
        MetadataLog log;
        LineSplitter s([&](std::string_view l) { log.feed_line(l); });
        for (size_t pos = 0; pos < t.size(); pos += 4096)
            s.feed(std::string_view(t).substr(pos, 4096));
        s.finish();
        // Taking the scores out of the log is part of the timed work, and the log is new in each
        // iteration.
        const brelvik::SceneScores scores = log.take_scenes();
        benchmark::DoNotOptimize(scores.data());
    }
}
BENCHMARK(BM_scene_parse_1h)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
