// The voice model as this program evaluates it: against ONNX Runtime's probabilities for the same
// clip (tests/fixtures, written by scripts/voice-reference.sh), refusing files it cannot use, the
// same series from both engines' decodes, and the windows it marks as speech in a spoken mix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

#include "analysis/filters.h"
#include "analysis/one_pass.h"
#include "analysis/signals.h"
#include "analysis/voice.h"
#include "media/process.h"
#include "media/tools.h"
#include "scoring/window_scoring.h"
#include "support/media_gen.h"
#include "support/scratch.h"

using namespace brelvik;
using brelvik::testing::read_file;

namespace {

const std::string kFixtures = BRELVIK_FIXTURES;

// The samples of a 16-bit PCM WAV file, in [-1, 1].
std::vector<float> wav_samples(const std::string& path) {
    const std::string bytes = read_file(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<float> out(size / 2);
            for (size_t k = 0; k < out.size(); ++k) {
                int16_t v = 0;
                std::memcpy(&v, bytes.data() + at + 8 + 2 * k, 2);
                out[k] = static_cast<float>(v) / 32768.0f;
            }
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

}  // namespace

TEST(VoiceModel, the_probabilities_are_those_of_onnx_runtime) {
    ASSERT_FALSE(analysis::voice_model_paths().empty()) << "no voice model beside the tests";
    const std::string model = analysis::voice_model_paths().front();
    std::string why;
    auto detector = analysis::VoiceDetector::open(model, why);
    ASSERT_TRUE(detector) << why;
    const auto reference =
        nlohmann::json::parse(read_file(kFixtures + "/voice_reference.json"))["probabilities"]
            .get<std::vector<double>>();
    const std::vector<float> samples = wav_samples(kFixtures + "/voice_clip.wav");
    ASSERT_FALSE(samples.empty());

    // Fed in uneven pieces, as a decode hands them over.
    std::vector<float> ours;
    for (size_t at = 0; at < samples.size(); at += 1000) {
        detector->feed(samples.data() + at, std::min<size_t>(1000, samples.size() - at), ours);
    }
    ASSERT_EQ(ours.size(), reference.size());
    double largest = 0.0, highest = 0.0;
    for (size_t k = 0; k < ours.size(); ++k) {
        largest = std::max(largest, std::fabs(ours[k] - reference[k]));
        highest = std::max(highest, reference[k]);
    }
    EXPECT_LE(largest, 0.001);
    std::printf("largest difference %.7f over %zu probabilities\n", largest, ours.size());
    // The clip holds speech: the comparison covers high probabilities as well as low ones.
    EXPECT_GT(highest, 0.9);

    // After reset the same sound gives the same probabilities again.
    detector->reset();
    std::vector<float> again;
    detector->feed(samples.data(), samples.size(), again);
    EXPECT_EQ(again, ours);
}

TEST(VoiceModel, a_file_it_cannot_use_is_refused_with_the_reason) {
    brelvik::testing::ScratchDir dir;
    brelvik::testing::write_file(dir.path() / "not a model.onnx", "hello");
    brelvik::testing::write_file(dir.path() / "empty.onnx", "");
    // The model with some of its weights changed: the right size, and it would load and run.
    ASSERT_FALSE(analysis::voice_model_paths().empty());
    std::string damaged = read_file(analysis::voice_model_paths().front());
    ASSERT_GT(damaged.size(), 100000u);
    for (size_t at = damaged.size() / 2; at < damaged.size() / 2 + 4000; at += 4)
        damaged[at] ^= 0x55;
    brelvik::testing::write_file(dir.path() / "damaged.onnx", damaged);
    for (const std::string& path : {dir.file("missing.onnx"), dir.file("not a model.onnx"),
                                    dir.file("empty.onnx"), dir.file("damaged.onnx")}) {
        std::string why;
        EXPECT_FALSE(analysis::VoiceDetector::open(path, why)) << path;
        EXPECT_NE(why.find(path), std::string::npos) << why;
    }
}

namespace {

// A recording of game-like sound with read speech over it from 6 s: a noise bed, a chord
// "music" and, from 14 to 17 s, a burst of loud action (louder than the talk).
struct SpokenMix {
    std::string path;
    double talk_from = 6.0;
    double talk_to = 0.0;
};

// Real read speech (a clip of Debian's pocketsphinx-testdata), `talk_db` against its own level,
// from 6 s over the lavfi sound sources `beds`, in a 24 s recording named `name`; with
// `overall_db` the whole mix is lowered (or raised) as a quieter microphone records it.
SpokenMix spoken_over(const brelvik::testing::ScratchDir& dir, const std::string& name,
                      const std::string& clip, double talk_db, std::optional<double> overall_db,
                      const std::vector<std::string>& beds) {
    SpokenMix mix;
    const std::string said = "/usr/share/pocketsphinx/test/data/librivox/" + clip;
    mix.talk_to = mix.talk_from + media::ffprobe_duration(said).value_or(0.0);
    mix.path = dir.file(name);
    std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=24",
                                     "-i", said};
    std::string inputs = "[talk]";
    for (size_t k = 0; k < beds.size(); ++k) {
        args.insert(args.end(), {"-f", "lavfi", "-i", beds[k]});
        inputs += "[" + std::to_string(k + 2) + ":a]";
    }
    const std::string talk_gain =
        talk_db != 0.0 ? "volume=" + std::to_string(talk_db) + "dB," : std::string();
    const std::string overall =
        overall_db ? ",volume=" + std::to_string(*overall_db) + "dB" : std::string();
    args.insert(args.end(), {"-filter_complex",
                             "[1:a]aresample=48000," + talk_gain +
                                 "adelay=6000:all=1,apad=whole_dur=24[talk];" + inputs +
                                 "amix=inputs=" + std::to_string(beds.size() + 1) + ":normalize=0" +
                                 overall + "[a]",
                             "-map", "0:v", "-map", "[a]", "-c:v", "libx264", "-preset",
                             "ultrafast", "-c:a", "aac", "-t", "24", mix.path});
    brelvik::testing::ffmpeg_make(args);
    return mix;
}

// The game's noise bed with, from 14 to 17 s, a burst of loud action (louder than the talk), and
// a chord "music"; `overall_db` as above.
SpokenMix make_spoken_mix(const brelvik::testing::ScratchDir& dir, double overall_db = 0.0) {
    return spoken_over(
        dir, "mix" + std::to_string(static_cast<int>(overall_db)) + ".mp4",
        "sense_and_sensibility_01_austen_64kb-0870.wav", 0.0, overall_db,
        {"anoisesrc=color=brown:amplitude=0.08:seed=11:sample_rate=48000:duration=24,"
         "volume='if(between(t,14,17),8,1)':eval=frame",
         "aevalsrc='0.05*(sin(2*PI*220*t)+sin(2*PI*277*t)+sin(2*PI*330*t))':s=48000:d=24"});
}

std::vector<ScoreWindow> windows_of(const VoiceSeries& voice, double sensitivity) {
    scoring::WindowScoringInput in;
    in.duration = 24.0;
    in.window_sec = 2.5;
    in.voice = &voice;
    in.speech_sens = sensitivity;
    return scoring::build_windows(in);
}

}  // namespace

TEST(VoiceSeries, both_engines_hear_the_same_and_the_talk_is_found_where_it_is_spoken) {
    brelvik::testing::ScratchDir dir;
    const SpokenMix mix = make_spoken_mix(dir);
    std::string why;
    ASSERT_FALSE(analysis::voice_model_paths().empty());
    auto detector = analysis::VoiceDetector::open(analysis::voice_model_paths().front(), why);
    ASSERT_TRUE(detector) << why;

    analysis::VoiceSeriesMaker four(*detector, 0.0);
    analysis::analyze_audio_rms(mix.path, 0.25, analysis::SAMPLE_RATE, {0.0, 0}, &four);
    const VoiceSeries passes = four.take();
    analysis::VoiceSeriesMaker one(*detector, 0.0);
    analysis::analyze_all(
        {.path = mix.path, .floor = 0.35}, [](double) {}, &one);
    const VoiceSeries decode = one.take();
    ASSERT_FALSE(passes.empty());
    EXPECT_NEAR(static_cast<double>(passes.probability.size()) * passes.step, 24.0, 0.1);
    EXPECT_EQ(passes, decode);

    // At the most lenient level (1) and the strictest (5): every window holding a second of the
    // talk is speech, and no window of only noise, music or the loud burst is.
    for (const double sensitivity : {1.0, 0.0}) {
        for (const ScoreWindow& w : windows_of(passes, sensitivity)) {
            const double talk =
                std::max(0.0, std::min(w.end, mix.talk_to) - std::max(w.start, mix.talk_from));
            if (talk >= 1.0) {
                EXPECT_TRUE(w.speech) << "window at " << w.start << ", sensitivity " << sensitivity;
            }
            if (talk == 0.0 && (w.end <= mix.talk_from - 0.5 || w.start >= mix.talk_to + 0.5)) {
                EXPECT_FALSE(w.speech)
                    << "window at " << w.start << ", sensitivity " << sensitivity;
            }
        }
    }
}

TEST(VoiceSeries, the_same_talk_gets_the_same_decisions_whatever_level_the_file_was_recorded_at) {
    brelvik::testing::ScratchDir dir;
    std::string why;
    ASSERT_FALSE(analysis::voice_model_paths().empty());
    auto detector = analysis::VoiceDetector::open(analysis::voice_model_paths().front(), why);
    ASSERT_TRUE(detector) << why;
    double talk_from = 0.0, talk_to = 0.0;
    const auto heard = [&](double overall_db) {
        const SpokenMix mix = make_spoken_mix(dir, overall_db);
        talk_from = mix.talk_from;
        talk_to = mix.talk_to;
        analysis::VoiceSeriesMaker maker(*detector, 0.0);
        analysis::analyze_audio_rms(mix.path, 0.25, analysis::SAMPLE_RATE, {0.0, 0}, &maker);
        return maker.take();
    };
    const VoiceSeries original = heard(0.0);
    ASSERT_FALSE(original.empty());
    for (const double overall_db : {-12.0, -20.0, 6.0}) {
        SCOPED_TRACE(overall_db);
        const VoiceSeries other = heard(overall_db);
        ASSERT_EQ(other.probability.size(), original.probability.size());
        double apart = 0.0;
        for (size_t i = 0; i < other.probability.size(); ++i)
            apart += std::fabs(other.probability[i] - original.probability[i]);
        EXPECT_LT(apart / static_cast<double>(other.probability.size()), 0.03);
        for (const double sensitivity : {1.0, 0.5, 0.0}) {
            const std::vector<ScoreWindow> a = windows_of(original, sensitivity);
            const std::vector<ScoreWindow> b = windows_of(other, sensitivity);
            ASSERT_EQ(a.size(), b.size());
            // Every window that holds a second of the talk, or none of it and nothing within half
            // a second, is decided alike (a window that only touches the talk may go either way).
            for (size_t w = 0; w < a.size(); ++w) {
                const double talk =
                    std::max(0.0, std::min(a[w].end, talk_to) - std::max(a[w].start, talk_from));
                const bool clear =
                    talk >= 1.0 || a[w].end <= talk_from - 0.5 || a[w].start >= talk_to + 0.5;
                if (clear) {
                    EXPECT_EQ(a[w].speech, b[w].speech) << "window at " << a[w].start;
                }
            }
        }
    }
}

namespace {

// Talk well under the game as its level meter shows it, and still clearly heard, as over a game
// whose loud end is its bass: read speech, `talk_db` against its own level, over rumble (brown
// noise under 150 Hz, an engine's hum at 55 Hz and its overtones), with a chord and pink noise in
// the talk's own range. The bed is 9 dB over the talk at its own level, so 15 and 19 dB over it
// here.
SpokenMix make_quiet_talk_mix(const brelvik::testing::ScratchDir& dir, double talk_db) {
    return spoken_over(
        dir, "quiet" + std::to_string(static_cast<int>(talk_db)) + ".mp4",
        "sense_and_sensibility_01_austen_64kb-0890.wav", talk_db, std::nullopt,
        {"anoisesrc=color=brown:amplitude=0.5:seed=5:sample_rate=48000:duration=24,"
         "lowpass=f=150,lowpass=f=150",
         "aevalsrc='0.15*(sin(2*PI*55*t)+0.7*sin(2*PI*110*t)+0.5*sin(2*PI*165*t))"
         "+0.03*(sin(2*PI*196*t)+sin(2*PI*247*t)+sin(2*PI*294*t))':s=48000:d=24",
         "anoisesrc=color=pink:amplitude=0.03:seed=6:sample_rate=48000:duration=24"});
}

}  // namespace

TEST(VoiceSeries, talk_under_the_games_rumble_is_heard) {
    brelvik::testing::ScratchDir dir;
    std::string why;
    ASSERT_FALSE(analysis::voice_model_paths().empty());
    auto detector = analysis::VoiceDetector::open(analysis::voice_model_paths().front(), why);
    ASSERT_TRUE(detector) << why;
    for (const double talk_db : {-6.0, -10.0}) {
        SCOPED_TRACE(talk_db);
        const SpokenMix mix = make_quiet_talk_mix(dir, talk_db);
        analysis::VoiceSeriesMaker maker(*detector, 0.0);
        analysis::analyze_audio_rms(mix.path, 0.25, analysis::SAMPLE_RATE, {0.0, 0}, &maker);
        const VoiceSeries heard = maker.take();
        for (const double sensitivity : {1.0, 0.5}) {
            for (const ScoreWindow& w : windows_of(heard, sensitivity)) {
                const double talk =
                    std::max(0.0, std::min(w.end, mix.talk_to) - std::max(w.start, mix.talk_from));
                if (talk >= 1.0) {
                    EXPECT_TRUE(w.speech)
                        << "window at " << w.start << ", sensitivity " << sensitivity;
                }
                if (talk == 0.0 && (w.end <= mix.talk_from - 0.5 || w.start >= mix.talk_to + 0.5)) {
                    EXPECT_FALSE(w.speech)
                        << "window at " << w.start << ", sensitivity " << sensitivity;
                }
            }
        }
    }
}
