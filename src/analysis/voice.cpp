/*
 * Turns 16-bit PCM at 8000 Hz into one voice probability per 256 samples. Bytes become floats,
 * pass a high-pass filter, then a slow gain, and reach the network in whole chunks; each stage
 * keeps its own remainder, so the sound may arrive cut anywhere. The network's recurrent state,
 * the filter memory and the level histogram all run on from call to call, so pieces must come in
 * order. No probability appears until about ten seconds have gathered or the series is taken,
 * which must be the last call on a maker.
 */
#include "voice.h"

#include <QCryptographicHash>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <stdexcept>

#include "media/tools.h"

namespace brelvik::analysis {

namespace fs = std::filesystem;

std::vector<std::string> voice_model_paths() {
    const fs::path beside = fs::path(media::resource_path("models")) / VOICE_MODEL_FILE;
    const fs::path shared =
        fs::path(media::resource_path("..")) / "share" / "brelvik" / VOICE_MODEL_FILE;
    std::vector<std::string> found;
    std::error_code ec;
    for (const fs::path& p : {beside, shared}) {
        // The error-code overload makes a missing or unreadable path count as absent instead of
        // throwing.
        if (fs::is_regular_file(p, ec)) found.push_back(p.lexically_normal().string());
    }
    return found;
}

namespace {

// The SHA-256 of a file's content (hex); empty when it cannot be read.
std::string file_sha256(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&f)) return {};
    return hash.result().toHex().toStdString();
}

}  // namespace

VoiceDetector::VoiceDetector(OnnxNet net) : m_net(std::move(net)) {
    reset();
}

std::optional<VoiceDetector> VoiceDetector::open(const std::string& model_path, std::string& why) {
    // An unreadable file hashes to an empty string, which never equals the expected digest, so it
    // ends here with the same message.
    if (file_sha256(model_path) != VOICE_MODEL_SHA256) {
        why = model_path + " is damaged or another file (its SHA-256 differs)";
        return std::nullopt;
    }
    try {
        VoiceDetector d(OnnxNet::load(model_path));
        // One chunk of silence shows that the network runs here.
        std::vector<float> probe(VOICE_CHUNK, 0.0f), out;
        d.feed(probe.data(), probe.size(), out);
        // The probe leaves its mark on the recurrent state, which must be cleared before real
        // sound comes.
        d.reset();
        return d;
    } catch (const std::exception& e) {
        why = e.what();
        return std::nullopt;
    }
}

VoiceSeriesMaker::VoiceSeriesMaker(VoiceDetector& detector, double start) : m_detector(detector) {
    m_detector.reset();
    m_series.start = start;
    m_series.step = static_cast<double>(VOICE_CHUNK) / VOICE_RATE;
}

namespace {

constexpr double kTargetDb = -20.0;
constexpr double kLeastGainDb = -12.0, kMostGainDb = 30.0;
// Ten seconds, in whole chunks.
constexpr size_t kHeldBack = (10 * VOICE_RATE + VOICE_CHUNK - 1) / VOICE_CHUNK * VOICE_CHUNK;
constexpr double kPercentile = 0.9;

void pass_scaled(const float* samples, size_t count, double gain, std::vector<float>& out) {
    const auto g = static_cast<float>(gain);
    for (size_t i = 0; i < count; ++i) out.push_back(std::clamp(samples[i] * g, -1.0f, 1.0f));
}

}  // namespace

namespace {
constexpr double kLowCutHz = 300.0;
}  // namespace

LowCut::LowCut() {
    // The bilinear transform's second-order high-pass with Q = 1/sqrt(2).
    const double w = 2.0 * std::numbers::pi * kLowCutHz / VOICE_RATE;
    const double alpha = std::sin(w) / std::sqrt(2.0);
    const double a0 = 1.0 + alpha;
    // Every coefficient is already divided by a0, so the filter loop needs no division. The three
    // b values sum to zero, which removes a constant offset in the sound.
    m_b0 = (1.0 + std::cos(w)) / 2.0 / a0;
    m_b1 = -2.0 * m_b0;
    m_b2 = m_b0;
    m_a1 = -2.0 * std::cos(w) / a0;
    m_a2 = (1.0 - alpha) / a0;
}

void LowCut::run(float* samples, size_t count) {
    // The sections run in series: the second filters what the first wrote back into the buffer.
    for (Section& s : m_sections) {
        for (size_t i = 0; i < count; ++i) {
            const double x = samples[i];
            const double y = m_b0 * x + s.z1;
            // z1 takes the old z2, so it has to be updated before z2 is overwritten.
            s.z1 = m_b1 * x - m_a1 * y + s.z2;
            s.z2 = m_b2 * x - m_a2 * y;
            samples[i] = static_cast<float>(y);
        }
    }
}

std::string LowCut::variant() {
    return "hp" + std::to_string(std::lround(kLowCutHz)) + "x" + std::to_string(kSections);
}

void LevelNormaliser::count_chunk(const float* chunk) {
    double sum = 0.0;
    for (int i = 0; i < VOICE_CHUNK; ++i) sum += static_cast<double>(chunk[i]) * chunk[i];
    const double rms = std::sqrt(sum / VOICE_CHUNK);
    if (rms < 1e-5) return;  // digital silence says nothing of the level
    // Half-decibel bins counted from -120 dB: an RMS of 0.05 is about -26.02 dB, which gives
    // 187.96 and so bin 187. The clamp keeps louder than full scale in the last bin.
    const int bin =
        std::clamp(static_cast<int>((20.0 * std::log10(rms) + 120.0) * 2.0), 0, kBins - 1);
    ++m_levels[static_cast<size_t>(bin)];
    ++m_counted;
}

// Walks the histogram from the quiet end until more than 90% of the counted chunks are passed:
// with 100 chunks the rank is 90, so the 91st quietest decides. With nothing but silence so far
// the gain is 1.
double LevelNormaliser::gain() const {
    if (m_counted == 0) return 1.0;
    const auto rank = static_cast<long long>(kPercentile * static_cast<double>(m_counted));
    long long seen = 0;
    int bin = 0;
    for (; bin < kBins - 1; ++bin) {
        seen += m_levels[static_cast<size_t>(bin)];
        if (seen > rank) break;
    }
    // The middle of the bin stands for its level: bin 187 gives -26.25 dB, so a gain of 6.25 dB,
    // or about 2.05 times.
    const double level_db = bin / 2.0 - 120.0 + 0.25;
    return std::pow(10.0, std::clamp(kTargetDb - level_db, kLeastGainDb, kMostGainDb) / 20.0);
}

void LevelNormaliser::scale_into(const float* samples, size_t count, std::vector<float>& out) {
    // Whole chunks only, however the sound arrives: each chunk's level counts before it is
    // scaled, so that the gain is the same for every way of cutting the same sound.
    m_held.insert(m_held.end(), samples, samples + count);
    const size_t whole = m_held.size() / VOICE_CHUNK * VOICE_CHUNK;
    for (size_t at = 0; at < whole; at += VOICE_CHUNK) {
        count_chunk(m_held.data() + at);
        pass_scaled(m_held.data() + at, VOICE_CHUNK, gain(), out);
    }
    // Fewer than 256 samples stay behind, waiting for the rest of their chunk.
    m_held.erase(m_held.begin(), m_held.begin() + static_cast<std::ptrdiff_t>(whole));
}

void LevelNormaliser::feed(const float* samples, size_t count, std::vector<float>& out) {
    if (m_started) return scale_into(samples, count, out);
    m_held.insert(m_held.end(), samples, samples + count);
    if (m_held.size() >= kHeldBack) start(out);
}

void LevelNormaliser::start(std::vector<float>& out) {
    m_started = true;
    // The held seconds' own level first (exactly those chunks, however the sound came), then
    // they pass with the gain it gives; what came after them goes on chunk by chunk.
    const size_t first = std::min(m_held.size() / VOICE_CHUNK * VOICE_CHUNK, kHeldBack);
    for (size_t at = 0; at < first; at += VOICE_CHUNK) count_chunk(m_held.data() + at);
    pass_scaled(m_held.data(), first, gain(), out);
    // The remainder is copied out and the buffer emptied first, because scale_into appends to that
    // same buffer and would otherwise hold the samples twice.
    std::vector<float> rest(m_held.begin() + static_cast<std::ptrdiff_t>(first), m_held.end());
    m_held.clear();
    scale_into(rest.data(), rest.size(), out);
}

std::string LevelNormaliser::variant() {
    return "p" + std::to_string(std::lround(kPercentile * 100.0)) + ":" +
           std::to_string(std::lround(kTargetDb));
}

void LevelNormaliser::finish(std::vector<float>& out) {
    // A sound that never filled the held stretch is measured and scaled now; the last part chunk
    // then passes with the current gain, without being counted itself.
    if (!m_started) start(out);
    pass_scaled(m_held.data(), m_held.size(), gain(), out);
    m_held.clear();
}

VoiceSeries VoiceSeriesMaker::take() {
    m_heard.clear();
    m_level.finish(m_heard);
    // A last piece shorter than a chunk stays pending in the detector and adds no probability.
    m_detector.feed(m_heard.data(), m_heard.size(), m_series.probability);
    return std::move(m_series);
}

void VoiceSeriesMaker::feed(std::string_view s16le) {
    m_odd.append(s16le);
    const size_t count = m_odd.size() / 2;
    m_samples.resize(count);
    for (size_t k = 0; k < count; ++k) {
        const auto lo = static_cast<unsigned char>(m_odd[2 * k]);
        const auto hi = static_cast<unsigned char>(m_odd[2 * k + 1]);
        // Low byte first: the bytes 00 C0 make 0xC000, which is -16384 as a signed value and -0.5
        // after scaling.
        const auto v = static_cast<int16_t>(static_cast<uint16_t>(lo | (hi << 8)));
        m_samples[k] = static_cast<float>(v) / 32768.0f;
    }
    // Leaves at most one byte, the first half of a sample whose second half comes with the next
    // call.
    m_odd.erase(0, count * 2);
    m_cut.run(m_samples.data(), count);
    m_heard.clear();
    m_level.feed(m_samples.data(), count, m_heard);
    m_detector.feed(m_heard.data(), m_heard.size(), m_series.probability);
}

void VoiceDetector::reset() {
    // Hidden and cell state start as zeros, 2 x 1 x 64 = 128 values each.
    m_h = Tensor::floats({2, 1, 64}, std::vector<float>(128, 0.0f));
    m_c = m_h;
    m_pending.clear();
}

void VoiceDetector::feed(const float* samples, size_t count, std::vector<float>& out) {
    m_pending.insert(m_pending.end(), samples, samples + count);
    size_t used = 0;
    const Tensor rate = Tensor::ints({}, {VOICE_RATE});
    while (m_pending.size() - used >= static_cast<size_t>(VOICE_CHUNK)) {
        std::map<std::string, Tensor> in;
        in["input"] =
            Tensor::floats({1, VOICE_CHUNK},
                           {m_pending.begin() + static_cast<std::ptrdiff_t>(used),
                            m_pending.begin() + static_cast<std::ptrdiff_t>(used + VOICE_CHUNK)});
        in["sr"] = rate;
        in["h"] = m_h;
        in["c"] = m_c;
        std::map<std::string, Tensor> result = m_net.run(in);
        out.push_back(result.at("output").f.at(0));
        // The state the network returns goes in with the next chunk, which is why chunks cannot be
        // skipped or reordered.
        m_h = std::move(result.at("hn"));
        m_c = std::move(result.at("cn"));
        used += VOICE_CHUNK;
    }
    // Used samples are dropped once after the loop, so the buffer is not shifted for every chunk.
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(used));
}

}  // namespace brelvik::analysis
