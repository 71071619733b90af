// The cut as an editor takes it: the timeline a build would render, in frames of the source's
// rate, with its speeds, muted parts, sound tracks and music bed. One record that every format
// writer reads (formats.h); plain functions, no widgets.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/failure.h"
#include "common/types.h"
#include "render/segment_render.h"

namespace brelvik::interchange {

// One kept segment.
struct EditClip {
    SegmentClass cls = SegmentClass::H;
    bool speech = false;
    bool kept = false;         // kept by the user's mark
    long long src_in = 0;      // first frame of the source it plays
    long long src_frames = 0;  // frames of the source it covers (the build's whole-frame plan)
    double factor = 1.0;       // speed: it plays frames x factor source frames from src_in
    long long rec_in = 0;      // first frame on the record side
    long long frames = 0;      // frames on the record side, as the build writes them
    bool muted = false;        // its own sound at level 0 (music may play instead)
};

// A stretch of the music bed: where it lies on the record side and where in the music file it
// starts (a stretch that runs over the end of the file continues as a second one from its start).
struct MusicClip {
    long long rec_in = 0;
    long long frames = 0;
    long long music_in = 0;  // frames into the music file
    bool fade_in = false;    // the stretch's fades: at its start, at its end
    bool fade_out = false;
};

struct EditPlan {
    std::string name;    // of the sequence
    std::string source;  // absolute path (relative to the export's folder in a relative export)
    long long rate_num = 0;
    long long rate_den = 0;
    int width = 0;
    int height = 0;
    long long source_frames = 0;
    bool has_audio = true;
    // The source's sound tracks the cut carries: every kept track, else the first alone.
    std::vector<media::AudioTrack> tracks;
    std::vector<EditClip> clips;
    long long total_frames = 0;
    // The music bed (empty `music` without one).
    std::string music;
    long long music_frames = 0;
    double fade_in = 0.0;  // seconds
    double fade_out = 0.0;
    double volume = 1.0;
    std::vector<MusicClip> music_clips;

    double rate() const { return static_cast<double>(rate_num) / static_cast<double>(rate_den); }
};

// What a build of this timeline would render. The facts must hold the source's frame rate;
// the durations are those of the source and the music file in seconds.
struct SourceFacts {
    int width = 0;
    int height = 0;
    double duration = 0.0;
    double music_duration = 0.0;
    media::AudioTrack first_track{1, 2, {}, {}, -1};  // the sound a cut without kept tracks carries
};
EditPlan edit_plan(const Timeline& timeline, const render::RenderParams& p,
                   const render::BuildFacts& f, const SourceFacts& source);

// The plan for a timeline with the build's settings, from probes of the source (frame rate,
// picture size, length, sound) and of the music; `failure` says why it could not be made.
struct EditPlanResult {
    EditPlan plan;
    Failure failure;
};
EditPlanResult probe_edit_plan(const Timeline& timeline, const render::RenderParams& p);

// A frame count as SMPTE time code at the plan's rate ("hh:mm:ss:ff"; drop-frame "hh:mm:ss;ff"
// at 29.97 and 59.94).
std::string timecode(long long frame, long long rate_num, long long rate_den);

// Names the writers share: a file's name and file:// address (a relative address for a relative
// path), a kept part's clip name
// ("match.mkv 003 H"), and the name of the cut's sound track n (from 1).
std::string file_name(const std::string& path);
std::string file_url(const std::string& path);
std::string clip_name(const EditPlan& e, size_t i);

// Formats that warp the source to a clip's speed count in frames of the warped source: its
// length, and the clip's first frame there (the nearest whole one, moved back where the clip
// would otherwise run past the warped source's end).
long long warped_length(const EditPlan& e, double factor);
long long warped_in(const EditPlan& e, const EditClip& c);
std::string track_name(const EditPlan& e, size_t n);

}  // namespace brelvik::interchange
