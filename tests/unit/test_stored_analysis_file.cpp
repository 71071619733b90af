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
