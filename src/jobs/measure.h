// The measuring stages of the analysis job: the four series (and the voice and the small
// pictures) of a recording, from the tools or the cache, as the measurement plan says.
#pragma once

#include <optional>
#include <string>

#include "analysis/voice.h"
#include "job_host.h"
#include "media/tools.h"
#include "stored/analysis_cache.h"

namespace brelvik::core {

// Where the progress bar stands after each stage.
inline constexpr double kAfterDuration = 0.05;
inline constexpr double kAfterLoudness = 0.18;
inline constexpr double kAfterSpeech = 0.3;
inline constexpr double kAfterMotion = 0.55;
inline constexpr double kAfterSignals = 0.7;  // also where the one pass ends
inline constexpr double kAfterScoring = 0.82;

// Where the measurements come from: the tools, or what the cache holds of this recording for the
// settings read when the job began (used by a stage only when its own reading agrees). A stage
// that takes its series from the cache announces itself and tests Stop as usual, but starts no
// tool.
struct Source {
    const std::string& input;
    double duration;
    CachedSeries cached;
    double step = 0.0;
    long long fps = 0;
    // The audio tracks chosen for the two loudness series (0: auto), read once when the job
    // began and checked against the input.
    int loudness_track = 0;
    int speech_track = 0;
    // The streams' timing, probed once when the job began.
    const media::StreamTiming* timing = nullptr;
    // The voice model, when speech is found by it; the speech track's sound goes through it.
    analysis::VoiceDetector* voice = nullptr;
    // The voice series already heard (when "auto" chose the track by it), and that track.
    std::optional<VoiceSeries> heard = std::nullopt;
    int heard_track = 0;
    double thumb_step = 0.0;  // a small picture per scoring window, as long as it was then
};

// Fast mode: one decode for all four series; the bar follows the tool's position in the input.
std::optional<Measurements> collect_in_one_pass(JobHost& host, const Source& src);

// The four passes one after the other, each announced, Stop tested after each; each stage reads
// its settings when it begins.
std::optional<Measurements> collect_in_four_passes(JobHost& host, const Source& src);

}  // namespace brelvik::core
