// Where each series of an analysis comes from, decided before the tools run: a pure function of
// what the job knows at that moment, so that every choice shows in a table of cases.
#pragma once

namespace brelvik::core {

enum class From {
    Nothing,       // not measured (no such stream, or not wanted)
    Cache,         // what the cache holds of this recording for these settings
    OneDecode,     // fast mode's one decode of the recording
    OwnPass,       // a pass of its own (the small pictures: with the motion pass)
    LoudnessPass,  // the voice model hears the sound the loudness pass reads
    Heard,         // already heard, when the speech track was chosen by its voice
};

struct MeasurementFacts {
    bool fast = false;        // fast mode: one decode for all series
    bool sound = true;        // the recording has a sound track
    bool same_choice = true;  // the loudness and speech tracks are chosen alike ("auto" and
                              // "auto", or one number)
    bool same_stream = true;  // and they are one stream (auto and 1 may be)
    bool voice = false;       // speech is found by the voice model
    bool heard = false;       // the model has heard the speech track already
    // What the cache holds for the settings of the moment: the loudness pair with the loudness
    // stage's step, the speech band also with the speech stage's, motion with the motion rate.
    bool cached_loudness = false;
    bool cached_speech = false;
    bool cached_motion = false;
    bool cached_scenes = false;
    bool cached_voice = false;
    bool cached_thumbnails = false;
};

struct MeasurementPlan {
    From loudness = From::Nothing;
    From speech = From::Nothing;
    From voice = From::Nothing;
    From motion = From::Nothing;
    From scenes = From::Nothing;
    From thumbnails = From::Nothing;

    bool operator==(const MeasurementPlan&) const = default;
};

// Fast mode decodes once unless the cache holds the loudness pair and the motion, and measures
// sound from two differently chosen tracks in passes of their own. The four passes take each
// series from the cache when it holds it, and the voice from the loudness pass's sound when that
// pass runs on the speech track's stream.
MeasurementPlan plan_measurements(const MeasurementFacts& facts);

}  // namespace brelvik::core
