// Rendering of one timeline segment into a clip: the plan (argument list, filter graph, log
// line, music cursor) as a pure function, and its report. The build
// (export_smart) runs the encodes.
#pragma once

#include <string>
#include <vector>

#include "build_settings.h"
#include "chains.h"
#include "common/types.h"
#include "media/tools.h"
#include "scoring/autofit.h"

namespace brelvik::render {

// What is heard of a kept part: the recording's sound as it is (highlights, speech, what the
// user keeps), at the part's speed, or muted (music, when the build has some, in its place).
enum class PartAudio { Source, Speed, Mute };

// The mode's name in the build's log lines ("Source", "Speed", "Mute").
const char* audio_mode_name(PartAudio mode);

// Where a part's main sound track comes from: none, the recording's (at its speed, muted or not),
// a stretch of the music, or silence (a recording without sound where music plays elsewhere).
enum class SoundFrom { Nothing, Recording, Music, Silence };

// How one segment is rendered.
struct SegmentPlan {
    bool skipped = false;  // its class is cut: no encode, no clip
    double factor = 1.0;   // speed factor k
    PartAudio audio_mode = PartAudio::Source;
    double base_dur = 0.0;       // seconds read from the source
    double out_dur = 0.0;        // seconds of clip, as planned
    double clip_dur = 0.0;       // seconds of clip written: out_dur in whole frames when the
                                 // frame rate is known, else out_dur
    long long frames = 0;        // frames of the clip (0 when the frame rate is unknown)
    long long first_frame = 0;   // with a known rate: the first source frame it shows
    long long source_count = 0;  // and how many source frames it covers
    // With a known rate, the chains after the segment's first frame and first sample: the
    // picture's (its speed, and exactly `frames` frames), and that of every source track (its
    // speed, muted where the plan mutes it, exactly as long as the picture).
    std::string video_body;
    std::string audio_body;
    SoundFrom sound = SoundFrom::Nothing;
    // With music: the chain of its stretch after the looped music's input (`kMusicInput`).
    std::string music_body;
    bool uses_music() const { return sound == SoundFrom::Music; }
    // The clip's own graph, rendered from the above.
    std::string filter_graph;
    std::vector<std::string> args;  // the whole command, tool path first (empty when skipped)
    std::string clip_path;
    std::string log_line;  // "SKIP …" when skipped, else the "OK …" line of a success
    double next_music_cursor = 0.0;
};

// The plan for segment idx (1-based) at the given music cursor.
SegmentPlan plan_segment(const Segment& seg, int idx, const RenderParams& p, const BuildFacts& f,
                         double music_cursor);

// How a part cuts a stretch of the recording at 1x with its sound, for a clip of its own: where
// to seek and how much to read, the picture's chain from "[0:v]" and the sound's from "[0:a]"
// (their outputs still to be labelled), and the clip's length. With a known frame rate the
// stretch is the whole frames the build would show of it and the sound exactly as long.
struct StretchCut {
    std::string seek;
    std::string read;
    std::string video;
    std::string sound;
    double length = 0.0;
};
StretchCut cut_stretch(double start, double end, const BuildFacts& f);

// Reports a skipped or rendered segment: its log line and the progress idx / total.
void report_segment(const SegmentPlan& plan, int idx, int total, const JobReporter& reporter);

// The last 4,000 characters of a tool's output (all of it when shorter).
std::string output_tail(const std::string& output);

}  // namespace brelvik::render
