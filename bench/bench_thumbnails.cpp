// What keeping the small pictures costs the analysis: the motion pass and fast mode's one decode,
// each timed without and with them on the same recording, and what the pictures weigh.
//     bench_thumbnails RECORDING [STEP]
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "analysis/filters.h"
#include "analysis/one_pass.h"
#include "analysis/signals.h"

using namespace brelvik;

namespace {

// Measures elapsed time rather than processor time, so waiting for a child process counts. The
// steady clock is not moved by changes to the system time.
double seconds_of(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_thumbnails RECORDING [STEP]\n");
        return 2;
    }
    const std::string input = argv[1];
    // std::stod throws when the argument does not start with a number.
    const double step = argc > 2 ? std::stod(argv[2]) : 2.5;
    Thumbnails pictures;
    const double motion = seconds_of([&] { analysis::analyze_motion(input, 2); });
    const double motion_pictures =
        seconds_of([&] { analysis::analyze_motion(input, 2, &pictures, step); });
    // The step is passed in both runs; a null `keep` alone is enough to leave the picture branch
    // out of the command. The remaining fields keep their defaults, 0.25 s blocks and 2 motion
    // samples per second.
    const auto all = [&](Thumbnails* keep) {
        analysis::analyze_all({.path = input, .floor = 0.35, .thumb_step = step}, {}, nullptr,
                              keep);
    };
    // A second set, so that the sizes below come from the motion pass alone.
    Thumbnails again;
    const double one = seconds_of([&] { all(nullptr); });
    const double one_pictures = seconds_of([&] { all(&again); });
    size_t bytes = 0;
    for (const std::string& p : pictures.jpeg) bytes += p.size();
    std::printf("motion pass              %7.1f s\n", motion);
    std::printf("motion pass, pictures    %7.1f s  (x%.3f)\n", motion_pictures,
                motion_pictures / motion);
    std::printf("one decode               %7.1f s\n", one);
    std::printf("one decode, pictures     %7.1f s  (x%.3f)\n", one_pictures, one_pictures / one);
    // A kB is 1000 bytes here. Without pictures the average is printed as 0, which avoids dividing
    // by zero.
    std::printf("pictures: %zu, %.1f kB in all, %.1f kB each\n", pictures.jpeg.size(),
                static_cast<double>(bytes) / 1000.0,
                pictures.jpeg.empty() ? 0.0
                                      : static_cast<double>(bytes) / 1000.0 /
                                            static_cast<double>(pictures.jpeg.size()));
    return 0;
}
