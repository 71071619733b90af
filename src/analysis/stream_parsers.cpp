/*
 * Turns a tool's output, arriving in chunks cut at arbitrary points, into timed series.
 * PcmBlockReducer folds 16-bit samples into RMS and peak per block, while LineSplitter rebuilds
 * text lines for the pairers, which match a printed time with a printed value. MetadataLog keeps
 * separate pairers for each filter instance, so that mixed lines do not mix their pairs. All of
 * them carry state from one chunk or line to the next, so input must be fed in order.
 */
#include "stream_parsers.h"

#include <algorithm>
#include <cmath>

#include "common/text.h"

namespace brelvik::analysis {

// The block length is cut to whole samples: 8000 Hz with a step of 0.05 s gives 400. The finite
// check comes first because converting NaN or infinity to an integer is undefined.
PcmBlockReducer::PcmBlockReducer(int sample_rate, double step_sec) : m_step(step_sec) {
    const double n = static_cast<double>(sample_rate) * step_sec;
    // A block of no whole sample (or a meaningless step) yields no blocks at all.
    m_block_samples = (std::isfinite(n) && n >= 1.0) ? static_cast<long long>(std::trunc(n)) : 0;
}

// Shifts the series before any sound is fed. At 8000 Hz, -0.25 s drops the first 2000 samples, and
// 0.25 s puts 2000 silent ones in front.
void PcmBlockReducer::start_at(double seconds, int sample_rate) {
    const long long samples = std::llround(seconds * static_cast<double>(sample_rate));
    if (samples < 0) {
        m_skip = -samples;
    } else if (m_block_samples > 0) {
        // Silence takes the normal path, so it may end inside a block: 2000 zeros with blocks of
        // 800 make two silent entries and fill half of the third.
        for (long long i = 0; i < samples; ++i) add_sample(0);
    }
}

void PcmBlockReducer::add_sample(int v) {
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    // Summed as double because a square can reach 2^30, and two of those already overflow a 32-bit
    // int.
    const double d = v;
    m_sum_sq += d * d;
    const int mag = v < 0 ? -v : v;
    if (mag > m_peak) m_peak = mag;
    // An entry appears only when a block is full; a shorter remainder stays in the sums and adds
    // nothing to the series.
    if (++m_in_block == m_block_samples) {
        // Read before the push, so the first block gets time 0. Multiplying the index avoids the
        // rounding error that repeated adding would build up.
        const double i = static_cast<double>(m_series.times.size());
        m_series.times.push_back(i * m_step);
        // Scaled so that full range is 1: a block held at 16384 gives 0.5, and a sample of -32768
        // gives a peak of exactly 1.
        m_series.rms.push_back(std::sqrt(m_sum_sq / static_cast<double>(m_block_samples)) /
                               32768.0);
        m_series.peak.push_back(m_peak / 32768.0);
        m_in_block = 0;
        m_sum_sq = 0.0;
        m_peak = 0;
    }
}

void PcmBlockReducer::feed(std::string_view bytes) {
    if (m_block_samples == 0 || bytes.empty()) return;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    size_t n = bytes.size();
    size_t k = 0;
    // The previous chunk ended in the middle of a sample. Its low byte is joined with this chunk's
    // first: 0x34 then 0x12 gives 0x1234. Without this, every later sample would be built from the
    // wrong pair of bytes.
    if (m_odd_byte) {
        add_sample(static_cast<std::int16_t>(*m_odd_byte | (p[0] << 8)));
        m_odd_byte.reset();
        k = 1;
    }
    for (; k + 1 < n; k += 2) add_sample(static_cast<std::int16_t>(p[k] | (p[k + 1] << 8)));
    if (k < n) m_odd_byte = p[k];
}

// Ends a line at LF, CR or CR LF, and passes empty lines on too. The sink gets a view into the
// chunk or the tail, so it must copy what it wants to keep.
void LineSplitter::feed(std::string_view bytes) {
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // The flag outlives the call, so "a\r" followed by "\nb" in the next chunk does not
        // produce an extra empty line.
        if (c == '\n' && m_after_cr && i == start && m_tail.empty()) {
            // The LF of a CR LF pair whose CR ended the previous line.
            m_after_cr = false;
            start = i + 1;
            continue;
        }
        m_after_cr = false;
        if (c == '\n' || c == '\r') {
            if (m_tail.empty()) {
                m_sink(bytes.substr(start, i - start));
            } else {
                m_tail.append(bytes.substr(start, i - start));
                m_sink(m_tail);
                m_tail.clear();
            }
            m_after_cr = (c == '\r');
            start = i + 1;
        }
    }
    m_tail.append(bytes.substr(start));
}

void LineSplitter::finish() {
    if (!m_tail.empty()) m_sink(m_tail);
    m_tail.clear();
    m_after_cr = false;
}

// Takes digits and dots only; a sign or letter ends the run. An occurrence with no number behind
// it, as in "pts_time:N/A", is passed over and the search goes on.
std::optional<double> find_number_after(std::string_view line, std::string_view prefix) {
    size_t pos = 0;
    while ((pos = line.find(prefix, pos)) != std::string_view::npos) {
        const size_t b = pos + prefix.size();
        size_t e = b;
        while (e < line.size() && ((line[e] >= '0' && line[e] <= '9') || line[e] == '.')) ++e;
        if (e > b) return text::parse_double(line.substr(b, e - b));
        pos = pos + 1;
    }
    return std::nullopt;
}

// Time and value may come on one line or on separate ones. A newer time replaces one still
// waiting, and a completed pair clears both, so no time serves two values.
void TimedValuePairer::feed_line(std::string_view line) {
    if (auto t = find_number_after(line, "pts_time:")) {
        m_time = t;
    } else if (m_after_time && line.find("pts_time:") != std::string_view::npos) {
        // A time that cannot be read drops the earlier one; otherwise the next value would be
        // filed under the wrong frame.
        m_time.reset();
    }
    // With m_after_time set, a value seen before any time is ignored; without it, either may come
    // first.
    if (auto v = find_number_after(line, m_key); v && (m_time || !m_after_time)) m_value = v;
    if (m_time && m_value) {
        m_samples.push_back({*m_time, *m_value});
        m_time.reset();
        m_value.reset();
    }
}

SceneScores ScenePairer::take_scores() {
    SceneScores scores;
    for (const MotionSample& s : take()) scores.push_back({s.time, s.value});
    return scores;
}

// Returns false for lines without the tag and leaves the state alone.
bool MetadataLog::feed_line(std::string_view line) {
    constexpr std::string_view tag = "[Parsed_metadata_";
    const size_t at = line.find(tag);
    if (at == std::string_view::npos) return false;
    // Cuts the name before the address: "[Parsed_metadata_3 @ ..." is filed under
    // "[Parsed_metadata_3".
    const size_t end = line.find_first_of(" @]", at + tag.size());
    const std::string_view name = line.substr(at, end == std::string_view::npos ? end : end - at);
    auto it = std::find_if(m_instances.begin(), m_instances.end(),
                           [&](const auto& i) { return i.first == name; });
    if (it == m_instances.end())
        it = m_instances.insert(m_instances.end(), {std::string(name), {}});
    it->second.motion.feed_line(line);
    it->second.scenes.feed_line(line);
    return true;
}

// Joins the series instance by instance, in order of first appearance, without sorting: times 1, 3
// and 2 from two instances stay 1, 3, 2.
MotionSeries MetadataLog::take_motion() {
    MotionSeries all;
    for (auto& [name, i] : m_instances) {
        MotionSeries s = i.motion.take();
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

// Copies what has been paired so far and leaves the pairers untouched, so feeding can go on.
MotionSeries MetadataLog::motion() const {
    MotionSeries all;
    for (const auto& [name, i] : m_instances)
        all.insert(all.end(), i.motion.samples().begin(), i.motion.samples().end());
    return all;
}

SceneScores MetadataLog::scenes() const {
    SceneScores all;
    for (const auto& [name, i] : m_instances) {
        for (const MotionSample& s : i.scenes.samples()) all.push_back({s.time, s.value});
    }
    return all;
}

SceneScores MetadataLog::take_scenes() {
    SceneScores all;
    for (auto& [name, i] : m_instances) {
        SceneScores s = i.scenes.take_scores();
        all.insert(all.end(), s.begin(), s.end());
    }
    return all;
}

}  // namespace brelvik::analysis
