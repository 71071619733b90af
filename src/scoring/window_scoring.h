// Scoring of fixed-length windows from the loudness, motion and scene series.
#pragma once

#include <vector>

#include "common/types.h"

namespace brelvik::scoring {

// Inputs of build_windows beyond the full-band series. Absent optional series count as empty.
struct WindowScoringInput {
    double duration = 0.0;                         // seconds; no windows when <= 0
    double window_sec = 0.0;                       // seconds; no windows when <= 0
    const LoudnessSeries* audio = nullptr;         // full band
    const MotionSeries* motion_samples = nullptr;  // ascending by time, not re-sorted
    const SceneCutList* scene_cuts = nullptr;      // any order; a sorted copy is used
    double w_voice = 0.0;
    double w_motion = 0.0;
    double w_scene = 0.0;
    double voice_excite = 0.0;
    const LoudnessSeries* speech = nullptr;  // speech band; absent means no window is speech
    double speech_sens = 0.0;                // 0..1, higher finds more speech
    // The voice model's series; when present (not empty) it decides which windows are speech,
    // in place of the speech band.
    const VoiceSeries* voice = nullptr;
    // The chat's series and weight; without a series (or empty) the chat takes no part.
    const ChatSeries* chat = nullptr;
    double w_chat = 0.0;
    double chat_delay = 0.0;  // seconds the viewers write after the moment
};

// The chat's rate on its series' grid, in weighted messages per second: each step's messages
// spread over the 5 s around it, the whole moved `delay` seconds earlier (viewers react that long
// after the moment).
std::vector<float> chat_rate(const ChatSeries& chat, double delay);

// Window i covers [i * window_sec, min(duration, (i + 1) * window_sec)); the windows tile
// [0, duration]. Each gets a weighted score in [0, 1] (for non-negative weights) and a speech flag.
std::vector<ScoreWindow> build_windows(const WindowScoringInput& in);

}  // namespace brelvik::scoring
