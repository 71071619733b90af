// The sound tracks of an analysis: where a track's sound is placed on the recording's time line,
// and what the voice model hears of it: opening the model (or saying once that the band test is
// used instead), hearing one track, and choosing among several tracks by their voice.
#pragma once

#include <optional>
#include <string>

#include "analysis/signals.h"
#include "analysis/voice.h"
#include "job_host.h"
#include "media/tools.h"

namespace brelvik::core {

// Where a loudness series is measured from. "auto" is the stream ffmpeg picks, except that of
// several streams the first is taken, the one a build renders; a chosen track is mapped by its
// number. The sound is placed on the recording's time line (a late start gets silence before
// it), by the start of the track measured.
analysis::AudioPlacement placement_of(const media::StreamTiming& timing, int chosen);

// The voice model when speech is to be found by it ("voice") and it can be used; otherwise
// nothing, and for "voice" the log says once that the speech-band test is used instead.
std::optional<analysis::VoiceDetector> open_voice_model(JobHost& host, const std::string& chosen);

// The voice series of one track, in a pass of its own (`step` is the loudness pass's).
VoiceSeries hear(const std::string& input, analysis::VoiceDetector& detector,
                 const analysis::AudioPlacement& place, double step);

// The track with the most voice among all of the recording's (the first of equals), with what
// was heard of it; the log says which. Track 0 when Stop came first.
struct HeardTrack {
    std::optional<VoiceSeries> series;
    int track = 0;
};
HeardTrack listen_to_each(JobHost& host, const std::string& input,
                          analysis::VoiceDetector& detector, const media::StreamTiming& timing,
                          double step);

}  // namespace brelvik::core
