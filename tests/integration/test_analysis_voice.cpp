// The voice model as this program evaluates it: against ONNX Runtime's probabilities for the same
// clip (tests/fixtures, written by scripts/voice-reference.sh), and refusing files it cannot use.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/voice.h"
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
    const std::string model = analysis::voice_model_path();
    ASSERT_FALSE(model.empty()) << "no voice model beside the test programs";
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
    for (const std::string& path : {dir.file("missing.onnx"), dir.file("not a model.onnx")}) {
        std::string why;
        EXPECT_FALSE(analysis::VoiceDetector::open(path, why)) << path;
        EXPECT_NE(why.find(path), std::string::npos) << why;
    }
}
