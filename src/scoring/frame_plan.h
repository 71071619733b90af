// A segment on the recording's frame grid: which source frames it covers and how many frames it
// becomes at its speed. The build and the editor exports both take it from here, so that they
// agree frame for frame.
#pragma once

namespace brelvik::scoring {

struct FrameSpan {
    long long first = 0;   // the first source frame: round(start x rate)
    long long count = 0;   // source frames covered: round(end x rate) - first, at least 1
    long long frames = 0;  // output frames at the speed: count / speed, rounded, at least 1
};

// `source_frames` caps the span at the recording's end (0: no cap). The rate must be known.
FrameSpan frame_span(double start, double end, double speed, long long rate_num, long long rate_den,
                     long long source_frames = 0);

}  // namespace brelvik::scoring
