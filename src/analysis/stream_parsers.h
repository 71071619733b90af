// Incremental parsers for what the tool prints: raw PCM bytes into loudness blocks, and bytes
// into lines into motion samples and scene scores. They hold only the unfinished tail of the input
// and their result, so they can be fed chunks of any size as they arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/types.h"

namespace brelvik::analysis {

// Cuts signed 16-bit little-endian mono samples into blocks of trunc(sample_rate * step_sec)
// samples and appends, per whole block i: time i * step_sec, RMS / 32768 and peak / 32768.
// A trailing partial block is never emitted.
class PcmBlockReducer {
  public:
    PcmBlockReducer(int sample_rate, double step_sec);

    void feed(std::string_view bytes);
    // Places the sound on the recording's time line before the first feed: a sound that starts
    // `seconds` after the picture gets that much silence in front, one that starts before it
    // loses the samples before the picture's start.
    void start_at(double seconds, int sample_rate);
    // Samples per block; 0 when a block would hold no whole sample (no blocks then).
    long long samples_per_block() const { return m_block_samples; }
    const LoudnessSeries& series() const { return m_series; }
    LoudnessSeries take() { return std::move(m_series); }

  private:
    void add_sample(int v);

    double m_step;
    long long m_block_samples;
    long long m_in_block = 0;
    double m_sum_sq = 0.0;
    int m_peak = 0;
    std::optional<std::uint8_t> m_odd_byte;
    long long m_skip = 0;  // samples still to drop
    LoudnessSeries m_series;
};

// Splits a byte stream into lines ending at LF, CR or CR LF. The unfinished tail is held back
// until more bytes or finish() arrive.
class LineSplitter {
  public:
    using LineSink = std::function<void(std::string_view)>;
    explicit LineSplitter(LineSink sink) : m_sink(std::move(sink)) {}

    void feed(std::string_view bytes);
    // Hands over the last line when the stream ended without a line end.
    void finish();

  private:
    LineSink m_sink;
    std::string m_tail;
    bool m_after_cr = false;
};

// The number captured by the first match of "<prefix>([0-9.]+)" in the line, read as a number;
// nothing when there is no match or the capture does not read as a number (such as "1.2.3").
std::optional<double> find_number_after(std::string_view line, std::string_view prefix);

// Pairs "pts_time:" values with those of one statistic ("<key>=<number>") into timed samples,
// whatever order they arrive in (unless `after_time`: a value then belongs to the time before
// it, and one without a time is dropped); a later time or value replaces a pending one.
class TimedValuePairer {
  public:
    explicit TimedValuePairer(std::string key, bool after_time = false)
        : m_key(std::move(key)), m_after_time(after_time) {}
    void feed_line(std::string_view line);
    const MotionSeries& samples() const { return m_samples; }
    MotionSeries take() { return std::move(m_samples); }

  private:
    std::string m_key;
    bool m_after_time = false;
    std::optional<double> m_time;
    std::optional<double> m_value;
    MotionSeries m_samples;
};

// The motion statistic: the mean luma of the difference picture.
class MotionPairer : public TimedValuePairer {
  public:
    MotionPairer() : TimedValuePairer("lavfi.signalstats.YAVG=") {}
};

// The scene detector's score of each frame it passed. A frame printed without a readable time
// (a negative one) loses its score rather than lend it to the next frame.
class ScenePairer : public TimedValuePairer {
  public:
    ScenePairer() : TimedValuePairer("lavfi.scene_score=", true) {}
    SceneScores take_scores();
};

// The lines that several "metadata" filters print into one log, each line beginning with the
// name of its filter instance ("[Parsed_metadata_7 @ 0x…] …"): each instance's times are paired
// with its own values, so that the motion branch's frames and the scene branch's never mix.
class MetadataLog {
  public:
    // False when the line is not one of a metadata filter's.
    bool feed_line(std::string_view line);
    MotionSeries take_motion();
    SceneScores take_scenes();
    // What take_motion and take_scenes would give now, leaving it in place.
    MotionSeries motion() const;
    SceneScores scenes() const;

  private:
    struct Instance {
        MotionPairer motion;
        ScenePairer scenes;
    };
    std::vector<std::pair<std::string, Instance>> m_instances;
};

}  // namespace brelvik::analysis
