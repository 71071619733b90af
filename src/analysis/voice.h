// Voice activity from a voice model (Silero VAD, an ONNX network): for every 32 ms of 8 kHz mono
// sound, the probability that it holds a human voice. The model carries its state from one piece
// of sound to the next, so the sound is fed in order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/types.h"
#include "onnx_net.h"

namespace brelvik::analysis {

// The samples (8000 Hz) one probability covers.
inline constexpr int VOICE_CHUNK = 256;
inline constexpr int VOICE_RATE = 8000;
// The model's file name, and the folder beside the program or under the install prefix's
// "share/brelvik" where it is looked for.
inline constexpr const char* VOICE_MODEL_FILE = "silero_vad.onnx";

// The SHA-256 of the one model file the detector is made for (hex, lower case).
inline constexpr const char* VOICE_MODEL_SHA256 =
    "a35ebf52fd3ce5f1469b2a36158dba761bc47b973ea3382b3186ca15b1f5af28";

// The places where a model file lies, in the order they are tried (beside the program first).
std::vector<std::string> voice_model_paths();

class VoiceDetector;

// What the voice model hears of the sound: the part above 300 Hz (two second-order Butterworth
// high-pass sections, 24 dB per octave). A game's loud end is mostly rumble, engines and music's
// bass, which would otherwise hide a voice under it; the model still hears a voice's formants
// and the harmonics of its pitch, as on a telephone line.
class LowCut {
  public:
    LowCut();
    // Filters `samples` in place; the sound goes on from where the last call left it.
    void run(float* samples, size_t count);
    // As a cached series' name carries it ("hp300x2").
    static std::string variant();

  private:
    struct Section {
        double z1 = 0.0, z2 = 0.0;
    };
    static constexpr int kSections = 2;
    double m_b0, m_b1, m_b2, m_a1, m_a2;
    Section m_sections[kSections];
};

// The level the voice model hears, whatever level the file was recorded at: every 32 ms chunk is
// scaled by one slow gain that brings the loud end of the sound so far (the 90th percentile of
// the chunks' levels, digital silence aside) to -20 dBFS, between -12 and +30 dB. The first ten
// seconds are held back until their own level is known; the gain then moves only as that
// percentile does, so it does not pump with the action.
class LevelNormaliser {
  public:
    // Takes samples in [-1, 1]; hands the scaled ones (in order, none lost) to `out`.
    void feed(const float* samples, size_t count, std::vector<float>& out);
    // Hands over what is still held back (a sound shorter than ten seconds).
    void finish(std::vector<float>& out);
    // The level it brings the sound to, as a cached series' name carries it ("p90:-20").
    static std::string variant();

  private:
    void start(std::vector<float>& out);
    void count_chunk(const float* chunk);
    double gain() const;
    void scale_into(const float* samples, size_t count, std::vector<float>& out);

    std::vector<long long> m_levels = std::vector<long long>(kBins, 0);  // chunks per 0.5 dB
    long long m_counted = 0;
    std::vector<float> m_held;  // samples not yet passed on (the first seconds, then a part chunk)
    bool m_started = false;
    static constexpr int kBins = 240;  // -120 to 0 dBFS
};

// The voice series of a track's sound: 16-bit mono PCM at 8000 Hz in (cut below 300 Hz, then
// brought to one level), one probability per 32 ms out. `start` places the sound on the recording's
// time line (see PcmBlockReducer::start_at).
class VoiceSeriesMaker {
  public:
    VoiceSeriesMaker(VoiceDetector& detector, double start);
    void feed(std::string_view s16le);
    const VoiceSeries& series() const { return m_series; }
    VoiceSeries take();

  private:
    VoiceDetector& m_detector;
    LowCut m_cut;
    LevelNormaliser m_level;
    std::vector<float> m_heard;  // the normalised samples for the model
    VoiceSeries m_series;
    std::string m_odd;  // a byte of a sample still to come
    std::vector<float> m_samples;
};

class VoiceDetector {
  public:
    // Reads the model; nothing (with `why` set) when it cannot be used, also when the file is
    // not the model this detector is made for (its SHA-256 differs).
    static std::optional<VoiceDetector> open(const std::string& model_path, std::string& why);

    // Feeds samples in [-1, 1]; every whole chunk adds its probability to `out`.
    void feed(const float* samples, size_t count, std::vector<float>& out);
    // Starts again, as at the beginning of a recording.
    void reset();

  private:
    explicit VoiceDetector(OnnxNet net);
    OnnxNet m_net;
    Tensor m_h, m_c;
    std::vector<float> m_pending;
};

}  // namespace brelvik::analysis
