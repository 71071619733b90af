// Rendering of one timeline segment into a clip: the plan (argument list, filter graph, log
// line, music cursor) as a pure function, and its report. The build
// (export_smart) runs the encodes.
#pragma once

#include <string>
#include <vector>

#include "common/types.h"
#include "media/tools.h"
#include "scoring/autofit.h"

namespace brelvik::render {

// The build's settings, fixed for one build.
// The build's settings, all from the caller (the parameter model's defaults live in its table).
struct RenderParams {
    std::string input_path;
    scoring::ClassSpeeds speeds;
    std::string audio_m_mode;  // "Speed" or "Mute"
    std::string audio_l_mode;
    std::string music_path;
    double music_fade_in = 0.0;
    double music_fade_out = 0.0;
    double music_volume = 0.0;
    std::string preset;
    long long crf = 0;
    std::string ab;
    // Fast mode: the clips' pictures are joined by stream copy, so every output frame is encoded
    // once.
    bool fast = false;
    // Every audio track of the source goes into the output, not only the first.
    bool keep_tracks = false;
    // Fast mode renders the whole timeline in one tool run; false: one encode per segment, two
    // at a time, joined afterwards (kept to compare against).
    bool one_graph = true;
    // The most kept segments one such run renders; a longer timeline is built in several runs,
    // joined without encoding the picture again.
    int one_graph_size = 400;
    // Fast mode copies the groups of pictures that play unchanged at 1x from the recording, where
    // its stream allows.
    bool copy = true;
};

// Facts settled once per build, before the first segment.
struct BuildFacts {
    bool src_has_audio = true;
    bool use_music = false;  // a music path was given and something exists there
    std::string temp_dir;    // where the clips go
    int total = 0;           // segments in the timeline, cut ones included
    // Music is mixed with other audio in this build: every clip's audio is brought to one
    // format (48 kHz stereo), because the joining step cannot combine clips whose audio differs.
    bool uniform_audio = false;
    // The source has no audio but music is heard: clips without audio get silence instead.
    bool silent_fill = false;
    // The source's frame rate (0/0 when unknown). When known, every clip holds the whole number
    // of frames nearest to its planned length and audio of exactly that length, so that the
    // joined output stays in sync sample by sample.
    long long rate_num = 0;
    long long rate_den = 0;
    // Where the picture starts after the file's start (added to every seek), and the number of
    // its frames on the rate's grid (0 when unknown).
    double picture_start = 0.0;
    long long source_frames = 0;
    // With keep_tracks and a source of several audio tracks: all of them, in the source's order.
    // Each clip then carries them all (the first as usual, the others at the same speed and
    // muted in the same places, never replaced by music), and the join names them.
    std::vector<media::AudioTrack> kept_tracks;
};

// The audio tempo filter for a speed factor: stages of 2.0 or 0.5 and a remainder, each within
// [0.5, 2.0], multiplying to the factor ("atempo=2,atempo=1.25"). The factor must be positive
// and finite.
std::string atempo_chain(double speed);

// The tempo chain of a part whose sound must meet its picture: nothing at 1x, else atempo's
// stages, which keep the sound with the picture. Ends with ",".
std::string timed_tempo(double speed);

// The frame rate as the filters take it ("30000/1001").
std::string rate_text(const BuildFacts& f);

// Frames read before a part that starts at source frame `first`, so that a part starting in a
// gap of a variable-rate recording shows the frame held there.
long long frames_before(long long first);

// Puts the picture on the rate's grid from the seek position on, each frame held until the next.
std::string on_grid(const BuildFacts& f);

// The picture of a part, from its first frame: every k-th frame, exactly `frames` of them.
std::string speed_chain(double k, const BuildFacts& f, long long frames);

// Sound from a seek position, on the picture's clock: a late start is filled with silence, so
// that every sample keeps its place.
std::string sound_from_seek(const std::string& input);

// How one segment is rendered.
struct SegmentPlan {
    bool skipped = false;        // its class is cut: no encode, no clip
    double factor = 1.0;         // speed factor k
    std::string audio_mode;      // "Source", or the class's audio-mode code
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
    bool uses_music = false;
    std::string filter_graph;
    std::vector<std::string> args;  // the whole command, tool path first (empty when skipped)
    std::string clip_path;
    std::string log_line;  // "SKIP …" when skipped, else the "OK …" line of a success
    double next_music_cursor = 0.0;
};

// The plan for segment idx (1-based) at the given music cursor.
SegmentPlan plan_segment(const Segment& seg, int idx, const RenderParams& p, const BuildFacts& f,
                         double music_cursor);

// Reports a skipped or rendered segment: its log line and the progress idx / total.
void report_segment(const SegmentPlan& plan, int idx, int total, const JobReporter& reporter);

// The last 4,000 characters of a tool's output (all of it when shorter).
std::string output_tail(const std::string& output);

}  // namespace brelvik::render
