// Fast mode's build in one tool run: the input is read once, every kept segment is cut from it
// inside one filter graph with exactly the filters its own encode would get (speed, mute, music
// stretch, length fit), the pieces are concatenated in the graph, and the result is encoded once.
// A very long timeline is split into a few consecutive parts, each one run, joined without
// encoding the picture again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "copy_plan.h"
#include "run_graph.h"
#include "segment_render.h"

namespace brelvik::render {

// One run over timeline[first, last).
struct GraphRun {
    std::size_t first = 0;
    std::size_t last = 0;
    std::vector<std::string> args;  // the whole command, tool path first
    // The filter graph, read by the tool from graph_path (a command line could not hold it).
    std::string graph;
    std::string graph_path;
    double out_dur = 0.0;            // seconds of output it writes
    std::vector<SegmentPlan> plans;  // every segment of the range, skipped ones included
    // When the build copies pictures: the run's copied ranges and the picture's pieces. The run
    // writes its encoded pieces, each starting on a key frame, as numbered files
    // (encoded_piece_path, from 0; none when nothing is encoded) and its sound apart
    // (`sound_path`, PCM; none without sound). Without anything to write its args are empty.
    std::vector<CopyRange> copies;
    std::vector<PicturePiece> pieces;
    std::string sound_path;
};

// The runs of a build, in timeline order (the frame rate must be known), each holding at most
// p.one_graph_size kept segments (at least one). With one run, it writes `out` as the joining
// encode would (H.264, AAC at p.ab, faststart); with several, run i writes part_paths[i] (H.264 and
// PCM in a .mov) for joining by stream copy. With `copy`, every run copies the groups of pictures
// that lie inside its 1x stretches and writes its pieces apart (see GraphRun).
std::vector<GraphRun> one_graph_runs(const Timeline& timeline, const RenderParams& p,
                                     const BuildFacts& f, const std::string& out,
                                     const CopySource* copy = nullptr);

// The file of a copied range's pictures, or of an encoded piece, of run `run`.
std::string copied_piece_path(const BuildFacts& f, std::size_t run, std::size_t range);
std::string encoded_piece_path(const BuildFacts& f, std::size_t run, std::size_t piece);

// The pass that takes a run's copied ranges out of the recording, packet for packet, each into
// its own file (copied_piece_path).
std::vector<std::string> copy_pass_command(const RenderParams& p, const BuildFacts& f,
                                           const GraphRun& run, std::size_t index);

// The file a part writes when the build has several.
std::string part_path(const BuildFacts& f, std::size_t index);

// The encoder's position in seconds from a "-progress" line ("out_time_us=12345678"); negative
// for any other line.
double progress_seconds(std::string_view line);

}  // namespace brelvik::render
