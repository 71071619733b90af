// The parameters an analysis file records are those a later build starts from.
#include <gtest/gtest.h>

#include "stored/analysis_file.h"

using namespace brelvik;

TEST(AnalysisFileParameters, the_speech_detector_is_recorded_and_read_back) {
    for (const char* detector : {"band", "voice"}) {
        core::ParameterModel written;
        written.set_text("speech_detector", detector);
        const nlohmann::ordered_json params = core::parameters_json(written);
        EXPECT_EQ(params.at("speech_detector"), detector);

        core::ParameterModel read;
        read.set_text("speech_detector", std::string(detector) == "band" ? "voice" : "band");
        std::string error;
        ASSERT_TRUE(core::apply_parameters_json(read, params, error)) << error;
        EXPECT_EQ(read.text("speech_detector"), detector);
    }
    // A value that names no detector is refused with the parameter's name.
    core::ParameterModel m;
    nlohmann::ordered_json params = core::parameters_json(m);
    params["speech_detector"] = "loudness";
    std::string error;
    EXPECT_FALSE(core::apply_parameters_json(m, params, error));
    EXPECT_NE(error.find("speech_detector"), std::string::npos) << error;
    EXPECT_EQ(m.text("speech_detector"), "voice");
}

// A voice model that could not be used leaves the band test to find speech: the file says so
// beside the choice, and only then.
TEST(AnalysisFileParameters, the_band_test_used_in_place_of_the_chosen_voice_model_is_recorded) {
    core::ParameterModel m;
    m.set_text("speech_detector", "voice");
    for (const bool unavailable : {false, true}) {
        core::AnalysisResult result;
        result.duration = 5.0;
        result.measured.speech_detector = "voice";
        result.measured.voice_unavailable = unavailable;
        const auto doc = core::analysis_json("in.mp4", core::parameters_json(m), result);
        EXPECT_EQ(doc["parameters"]["speech_detector"], "voice");
        EXPECT_EQ(doc.contains("speech_detector_used"), unavailable);
        if (unavailable) {
            EXPECT_EQ(doc["speech_detector_used"], "band");
        }
    }
}

TEST(AnalysisFileWindows, the_speech_parts_of_windows_are_recorded_and_read_back) {
    core::AnalysisResult result;
    result.duration = 7.5;
    result.windows = {{0.0, 2.5, 0.2, false, 2.1, 2.5},  // the talk starts in a quiet window
                      {2.5, 5.0, 0.4, true, 2.5, 4.3},
                      {5.0, 7.5, 0.9, true}};  // speech whole, as the band test gives it
    result.timeline = {{0.0, 2.1, SegmentClass::L, false},
                       {2.1, 4.3, SegmentClass::H, true},
                       {4.3, 7.5, SegmentClass::H, false}};
    const auto doc = core::analysis_json("in.mp4", core::parameters_json({}), result);
    EXPECT_FALSE(doc["windows"][2].contains("speech_from")) << "a whole window needs no part";

    std::string error;
    const auto read = core::read_analysis_json(doc.dump(), error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->result.windows, result.windows);

    // A part outside its window is refused, with the window named.
    auto bad = doc;
    bad["windows"][1]["speech_to"] = 5.5;
    EXPECT_FALSE(core::read_analysis_json(bad.dump(), error));
    EXPECT_NE(error.find("window 1"), std::string::npos) << error;
}
