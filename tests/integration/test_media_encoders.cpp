// Which graphics cards' encoders are offered: those ffmpeg lists and can open, found with a
// stand-in ffmpeg, since this machine has no such card.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media/encoders.h"
#include "media/process.h"
#include "media/tools.h"
#include "support/scratch.h"
#include "support/stand_in_ffmpeg.h"

using namespace brelvik;
using brelvik::testing::kStandInEncoder;
using brelvik::testing::ScratchDir;
using Names = std::vector<std::string>;

TEST(Encoders, the_known_ones_are_read_from_ffmpegs_list) {
    const std::string listing =
        "Encoders:\n"
        " V..... = Video\n"
        " ------\n"
        " V....D libx264              libx264 H.264 / AVC (codec h264)\n"
        " V....D h264_nvenc           NVIDIA NVENC H.264 encoder (codec h264)\n"
        " V..... h264_qsv             H.264 (Intel Quick Sync Video acceleration) (codec h264)\n"
        " V....D h264_vaapi           H.264/AVC (VAAPI) (codec h264)\n"
        " A....D h264_amf             not a video encoder\n";
    // The result keeps the order of the listing. libx264 is left out as a software encoder and
    // h264_vaapi although it is a video encoder; h264_amf fails here only because its flags begin
    // with A, not V.
    EXPECT_EQ(media::listed_hardware_encoders(listing), (Names{"h264_nvenc", "h264_qsv"}));
    EXPECT_EQ(media::listed_hardware_encoders(""), Names{});
}

TEST(Encoders, a_listed_encoder_is_usable_only_when_it_opens) {
    ScratchDir dir;
    const std::string real = media::FFMPEG;
    const std::string fails = brelvik::testing::write_stand_in_ffmpeg(dir.path(), real, false);
    const std::string opens = brelvik::testing::write_stand_in_ffmpeg(dir.path(), real, true);

    media::FFMPEG = fails;
    const Names listed = media::listed_hardware_encoders(
        media::run_capture(media::encoders_listing_command()).output);
    const bool card_opens_in_the_failing_one = media::encoder_opens(kStandInEncoder);
    const bool software_opens = media::encoder_opens(kSoftwareEncoder);
    media::FFMPEG = opens;
    const bool card_opens_in_the_opening_one = media::encoder_opens(kStandInEncoder);
    media::FFMPEG = real;

    EXPECT_NE(std::find(listed.begin(), listed.end(), kStandInEncoder), listed.end());
    EXPECT_FALSE(card_opens_in_the_failing_one);
    EXPECT_TRUE(card_opens_in_the_opening_one);
    EXPECT_TRUE(software_opens);
}

// The same number lands in a different option for each family: 23 becomes -crf for libx264 and
// both -qp_i and -qp_p for h264_amf, while 20 becomes -cq for hevc_nvenc. The preset name reaches
// only the software encoder, and the HEVC case also carries the hvc1 tag.
TEST(Encoders, the_software_encoder_keeps_its_preset_and_crf_and_cards_get_a_quality) {
    EXPECT_EQ(media::encoder_options(kSoftwareEncoder, "veryfast", 23),
              (Names{"-c:v", "libx264", "-preset", "veryfast", "-crf", "23"}));
    EXPECT_EQ(
        media::encoder_options("hevc_nvenc", "veryfast", 20),
        (Names{"-c:v", "hevc_nvenc", "-rc", "vbr", "-cq", "20", "-b:v", "0", "-tag:v", "hvc1"}));
    EXPECT_EQ(media::encoder_options("h264_amf", "veryfast", 23),
              (Names{"-c:v", "h264_amf", "-rc", "cqp", "-qp_i", "23", "-qp_p", "23"}));
}
