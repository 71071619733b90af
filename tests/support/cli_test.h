// The fixture of the command line's tests: a ten-second recording with sound, made once per test
// program, a scratch folder per test and a temporary-files folder inside it for the program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "media_gen.h"
#include "scratch.h"

namespace brelvik::testing {

class CliTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        s_dir = std::make_unique<ScratchDir>();
        s_video = s_dir->file("match.mp4");
        ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=10", "-f", "lavfi", "-i",
                     "aevalsrc='0.5*sin(2*PI*600*t)*gt(mod(t,6),3)':s=48000:d=10", "-c:v",
                     "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", s_video});
    }
    static void TearDownTestSuite() { s_dir.reset(); }
    void SetUp() override {
        tmp = dir.path() / "tmp";
        std::filesystem::create_directories(tmp);
    }

    inline static std::unique_ptr<ScratchDir> s_dir;
    inline static std::string s_video;
    ScratchDir dir;
    std::filesystem::path tmp;
};

}  // namespace brelvik::testing
