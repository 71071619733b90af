// The filter graph of one fast-mode run: the recording read once and divided among the run's
// kept segments, each piece given its segment's own chains, the pieces concatenated.
#pragma once

#include <string>
#include <vector>

#include "segment_render.h"

namespace brelvik::render {

// Of a segment, the frames (from its first) copied from the recording, and the run's copy range
// they belong to.
struct CopiedSpan {
    long long from = 0;
    long long to = 0;
    size_t range = 0;
};

// A stretch of the output's picture, in output order: encoded by its run, or copied from the
// recording (the run's copy range `range`).
struct PicturePiece {
    bool copied = false;
    long long frames = 0;
    size_t range = 0;
};

// A kept segment of a run: its plan, where it starts (in frames after the run's first kept frame)
// and, when pictures are copied, its copied spans.
struct GraphPart {
    const SegmentPlan* plan = nullptr;
    long long at = 0;
    std::vector<CopiedSpan> copied;
};

struct RunGraph {
    std::string text;
    // When copying: the picture's pieces, in output order.
    std::vector<PicturePiece> pieces;
    int pictures = 0;   // the picture's encoded branches (none: the run encodes no picture)
    size_t tracks = 0;  // the sound tracks it outputs
    int music = 0;      // the branches that read the music
};

// The graph of a run over its kept segments, read from `before` frames ahead of the first. When
// `copying`, the picture (without its copied spans) and the sound are concatenated apart.
RunGraph run_graph(const std::vector<GraphPart>& parts, const BuildFacts& f, long long before,
                   bool copying);

// The label of the graph's sound output for track t ("[ac]", "[a2c]", …).
std::string sound_output(std::size_t t);

}  // namespace brelvik::render
