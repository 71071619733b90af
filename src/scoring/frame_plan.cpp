/*
 * Rounds a segment's start and end to source frames separately, so segments sharing an edge meet
 * on the same frame, then divides by the speed.
 */
#include "frame_plan.h"

#include <algorithm>
#include <cmath>

namespace brelvik::scoring {

FrameSpan frame_span(double start, double end, double speed, long long rate_num, long long rate_den,
                     long long source_frames) {
    const double rate = static_cast<double>(rate_num) / static_cast<double>(rate_den);
    FrameSpan s;
    s.first = std::max(0LL, std::llround(start * rate));
    long long last = std::llround(end * rate);
    if (source_frames > 0) {
        // A start past the picture's end falls back to its last frame: of 100 frames, 120 to 130
        // becomes 99 to 100.
        s.first = std::min(s.first, source_frames - 1);
        last = std::min(last, source_frames);
    }
    s.count = std::max(1LL, last - s.first);
    // 10 frames at speed 4 give 2.5, rounded to 3.
    s.frames =
        speed == 1.0
            ? s.count
            : std::max(1LL, std::llround(static_cast<double>(s.count) / std::max(0.01, speed)));
    return s;
}

}  // namespace brelvik::scoring
