// Records shared by the analysis, scoring, rendering and both front ends.
// Times are seconds in double precision; amplitudes are fractions of full scale.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"

namespace brelvik {

// One audio analysis: one entry per whole block of the step, in block order.
// times[i] is i * step (a product); rms and peak lie in [0, 1]. Empty when there is no audio.
struct LoudnessSeries {
    std::vector<double> times;
    std::vector<double> rms;
    std::vector<double> peak;

    bool empty() const { return times.empty(); }
    size_t size() const { return times.size(); }
};

// Mean absolute luma difference between consecutive sampled frames (0..255), stamped in seconds.
struct MotionSample {
    double time = 0.0;
    double value = 0.0;

    bool operator==(const MotionSample&) const = default;
};
using MotionSeries = std::vector<MotionSample>;

// Times in seconds of the frames whose scene score exceeded the threshold.
using SceneCutList = std::vector<double>;

// A frame's scene-change score (0 to 1) and its time in seconds.
struct SceneScore {
    double time = 0.0;
    double score = 0.0;

    bool operator==(const SceneScore&) const = default;
};
using SceneScores = std::vector<SceneScore>;

// The lowest scene threshold there is: the detector keeps the score of every frame above it, so
// that any threshold from here up is applied when planning, without decoding again.
inline constexpr double SCENE_FLOOR = 0.1;

// The cuts at a threshold: the frames whose score is greater.
inline SceneCutList cuts_above(const SceneScores& scores, double thresh) {
    SceneCutList cuts;
    for (const SceneScore& s : scores)
        if (s.score > thresh) cuts.push_back(s.time);
    return cuts;
}

// The voice model's probability that a voice is heard, per step of `step` seconds; the first
// step starts at `start` on the recording's time line.
struct VoiceSeries {
    double start = 0.0;
    double step = 0.0;
    std::vector<float> probability;

    bool empty() const { return probability.empty() || !(step > 0.0); }
    bool operator==(const VoiceSeries&) const = default;
};

// The viewers' chat as a series: on a grid of `step` seconds from 0, the messages sent in each
// step, each weighted by the words it holds (see scoring::chat_rate for the rate the scores
// read, smoothed and moved earlier by the viewers' delay).
struct ChatSeries {
    double step = 0.0;
    std::vector<float> rate;  // weighted messages per step
    long long messages = 0;   // in the log
    std::string file;         // the log it was read from

    bool empty() const { return rate.empty() || !(step > 0.0); }
    bool operator==(const ChatSeries&) const = default;
};

// The words that weigh a chat message double: laughter, hype and emote names, comma-separated.
inline constexpr const char* DEFAULT_CHAT_WORDS =
    "LUL,LOL,KEKW,OMEGALUL,lmao,haha,xD,Pog,PogChamp,POGGERS,PogU,W,GG,clip,wtf,omg,!!!";

// Small pictures of the recording, one every `step` seconds from 0 on the picture's clock (JPEG
// bytes, 160 pixels wide), kept from the decode that measures the motion.
struct Thumbnails {
    double step = 0.0;
    std::vector<std::string> jpeg;

    bool empty() const { return jpeg.empty() || !(step > 0.0); }
    // The picture nearest the moment; null when there is none.
    const std::string* at(double t) const {
        if (empty() || !(t >= 0.0)) return nullptr;
        const auto k = static_cast<size_t>(t / step + 0.5);
        return &jpeg[std::min(k, jpeg.size() - 1)];
    }
    bool operator==(const Thumbnails&) const = default;
};

// Everything measured in one recording, and the measurement settings it was made with: what the
// windows and the cut are computed from again without running a tool.
struct Measurements {
    double duration = 0.0;
    LoudnessSeries audio;   // full band
    LoudnessSeries speech;  // speech band
    VoiceSeries voice;      // of the speech track; empty when speech is found by the band test
    MotionSeries motion;
    SceneScores scenes;     // every frame scored above SCENE_FLOOR
    Thumbnails thumbnails;  // empty when none were kept
    double audio_step = 0.0;
    long long motion_fps = 0;
    // The audio tracks the two loudness series were measured from (0: the default one).
    int loudness_track = 0;
    int speech_track = 0;
    // The track the voice series was heard from, when "auto" chose it among several (the one
    // with the most voice); 0 when it is the speech track itself.
    int voice_track = 0;
    // How speech was to be found ("voice" or "band"), as chosen when the analysis ran.
    std::string speech_detector = "band";
    // The voice model was chosen but could not be used: speech was found by the band test.
    bool voice_unavailable = false;
    // The picture's frame rate (0/0 when unknown): the estimate then counts whole frames, as
    // the build makes them.
    long long rate_num = 0;
    long long rate_den = 0;
    // The picture's frames on that grid (0 when unknown): it may end before the file, and the
    // build makes no frame past it.
    long long picture_frames = 0;
    ChatSeries chat{};  // the viewers' chat; empty without a chat log
};

// One scoring window: [start, end), score in [0, 1], and whether it holds speech.
// [speech_from, speech_to), when not empty, is the part of the window that plays as speech: the
// voice model trims speech to the voiced time, which may also reach into a window next to a
// speech window. When empty, a speech window plays as speech whole.
struct ScoreWindow {
    double start = 0.0;
    double end = 0.0;
    double score = 0.0;
    bool speech = false;
    double speech_from = 0.0;
    double speech_to = 0.0;

    bool operator==(const ScoreWindow&) const = default;
};

// The part of a window that plays as speech, [first, second); empty (first == second) for none.
inline std::pair<double, double> speech_part(const ScoreWindow& w) {
    if (w.speech_to > w.speech_from) return {w.speech_from, w.speech_to};
    return w.speech ? std::pair{w.start, w.end} : std::pair{w.start, w.start};
}

// Highlight, mid, low.
enum class SegmentClass : char { H = 'H', M = 'M', L = 'L' };

inline char class_letter(SegmentClass c) {
    return static_cast<char>(c);
}

// What the user asked of a stretch of the recording: to keep it at 1x with its sound, to cut
// it, or to leave it to the plan (which also takes away the marks under it).
enum class MarkKind : char { Automatic = 'A', Keep = 'K', Cut = 'C' };

// The name of a kind in files and on the command line: "keep", "cut", "auto".
inline const char* mark_name(MarkKind k) {
    return k == MarkKind::Keep ? "keep" : k == MarkKind::Cut ? "cut" : "auto";
}

// A mark over [start, end) seconds of the recording.
struct Mark {
    double start = 0.0;
    double end = 0.0;
    MarkKind kind = MarkKind::Keep;

    bool operator==(const Mark&) const = default;
};
// In the order they were made: where two overlap, the later one holds.
using Marks = std::vector<Mark>;

// A stretch of the recording with one class; a speech segment always has class H. A marked
// segment plays as its mark says, whatever its class.
struct Segment {
    double start = 0.0;
    double end = 0.0;
    SegmentClass cls = SegmentClass::L;
    bool speech = false;
    MarkKind mark = MarkKind::Automatic;

    bool operator==(const Segment&) const = default;
};

// Whether a segment plays at 1x with its own sound: speech, and what the user keeps.
inline bool plays_as_spoken(const Segment& s) {
    return s.mark == MarkKind::Keep || (s.speech && s.mark != MarkKind::Cut);
}

// Segments in ascending time order, contiguous, each of positive length.
using Timeline = std::vector<Segment>;

// What a long operation reports through. Any member may be empty; an empty one is skipped.
struct JobReporter {
    std::function<void(const std::string&)> log;
    std::function<void(double)> progress;  // fraction in [0, 1]
    std::function<bool()> stop_requested;  // true once a stop was asked for
    std::function<void()> joining;         // a build goes on to join its parts (at most once)
    // A log line by its message key and fields, in the host's language; without it the key is
    // logged as it is.
    std::function<void(const std::string& key,
                       const std::vector<std::pair<std::string, std::string>>& fields)>
        message;
    // A message put into words in the host's language, for a field of another; without it, its
    // key.
    std::function<std::string(const Failure&)> words;

    void log_line(const std::string& line) const {
        if (log) log(line);
    }
    void say(const std::string& key,
             const std::vector<std::pair<std::string, std::string>>& fields = {}) const {
        if (message)
            message(key, fields);
        else
            log_line(key);
    }
    std::string word(const Failure& f) const { return words ? words(f) : f.key; }
    void set_progress(double fraction) const {
        if (progress) progress(fraction);
    }
    bool should_stop() const { return stop_requested && stop_requested(); }
    void enter_join() const {
        if (joining) joining();
    }
};

// The larger of a and the smaller of b and x; with a > b it gives a.
inline double clamp(double x, double a, double b) {
    return std::max(a, std::min(b, x));
}

}  // namespace brelvik
