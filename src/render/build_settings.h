// What a build is given (RenderParams) and what it settles once before its first part
// (BuildFacts).
#pragma once

#include <string>
#include <vector>

#include "common/encoders.h"
#include "media/tools.h"
#include "scoring/autofit.h"

namespace brelvik::render {

// The build's settings, all from the caller (the parameter model's defaults live in its table).
struct RenderParams {
    std::string input_path;
    scoring::ClassSpeeds speeds;
    scoring::AudioMode audio_m_mode = scoring::AudioMode::Speed;
    scoring::AudioMode audio_l_mode = scoring::AudioMode::Speed;
    std::string music_path;
    double music_fade_in = 0.0;
    double music_fade_out = 0.0;
    double music_volume = 0.0;
    std::string preset;
    long long crf = 0;
    std::string encoder = kSoftwareEncoder;  // ffmpeg's name of the video encoder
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
    int one_graph_size = 100;
    // Fast mode copies the groups of pictures that play unchanged at 1x from the recording, where
    // its stream allows.
    bool copy = true;
    // The output carries chapters (see chapters.h); their lines for a video site's description
    // are written beside it (see chapter_list_path).
    bool chapters = false;
    bool chapter_list = false;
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

}  // namespace brelvik::render
