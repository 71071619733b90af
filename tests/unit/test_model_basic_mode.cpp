/*
 * Exercises the mapping that turns an action level from 1 to 5 and a mute switch into weights,
 * thresholds, speeds and audio modes. The helper applies a preset, captures the result as the
 * baseline and maps from that baseline, so later level or mute changes start from the same values
 * instead of piling up. Level 3 leaves weights and thresholds unshifted but still sets the speeds.
 * The last test checks the level labels by language.
 */
#include <gtest/gtest.h>

#include "i18n/catalogue.h"
#include "model/basic_mode.h"
#include "model/parameters.h"

using namespace brelvik;
using namespace brelvik::core;

namespace {

// The window's order: preset entries, then baseline capture and mapping.
struct Basic {
    ParameterModel m;
    std::optional<Baseline> baseline;
    std::string lang = "en";

    Basic(int level = 3, bool mute = false) {
        m.set_number("basic_action_level", level);
        m.set_bool("basic_mute_ff", mute);
    }
    // The name must be in the model first, since apply_preset takes it from there. Inside the
    // handover the capture precedes the mapping; the other way round, the baseline would already
    // hold shifted values.
    void preset(const char* name) {
        m.set_text("preset", name);
        apply_preset(m, [&] {
            baseline = _capture_baseline(m);
            _apply_basic_mapping(m, baseline, lang);
        });
    }
    // Maps again without a new capture, which would add each shift to the one before.
    void level(int l) {
        m.set_number("basic_action_level", l);
        _apply_basic_mapping(m, baseline, lang);
    }
    void mute(bool on) {
        m.set_bool("basic_mute_ff", on);
        _apply_basic_mapping(m, baseline, lang);
    }
    std::vector<long long> weights() const {
        return {m.integer("w_voice"), m.integer("w_motion"), m.integer("w_scene")};
    }
};

}  // namespace

TEST(BasicMapping, levels_over_the_cod_baseline) {
    struct Case {
        int level;
        std::vector<long long> weights;
        double scene, voice, sens;
        const char* behavior;
        double speed;
        const char* aud_m_off;
        const char* label;
    };
    // Level 1 traced: voice goes from the preset's 35 to 65, and the remaining 35 is split 45:20
    // into 24.2 and 10.8, rounded to 24 and 11. Each level below 3 also adds 0.03 to the scene
    // threshold and takes 0.03 from the voice one; levels above 3 do the reverse.
    const Case cases[] = {
        {1, {65, 24, 11}, 0.41, 0.12, 1.0, "Speed", 1.5, "Speed", "1.5×"},
        {2, {50, 35, 15}, 0.38, 0.15, 0.75, "Speed", 3.0, "Speed", "3×"},
        {3, {35, 45, 20}, 0.35, 0.18, 0.5, "Speed", 6.0, "Speed", "6×"},
        {4, {20, 55, 25}, 0.31999999999999995, 0.21, 0.25, "Speed", 10.0, "Speed", "10×"},
        {5, {5, 66, 29}, 0.29, 0.24, 0.0, "Cut", 0.0, "Mute", "CUT"},
    };
    for (const auto& c : cases) {
        for (bool mute : {false, true}) {
            Basic b(c.level, mute);
            b.preset("CoD");
            EXPECT_EQ(b.weights(), c.weights) << c.level;
            // The tolerance absorbs last-digit rounding in the thresholds. The sensitivities are
            // multiples of 0.25, which a double holds exactly, so they are compared with equality.
            EXPECT_NEAR(b.m.real("scene_thresh"), c.scene, 1e-15) << c.level;
            EXPECT_NEAR(b.m.real("voice_excite"), c.voice, 1e-15) << c.level;
            EXPECT_EQ(b.m.real("_speech_sens"), c.sens) << c.level;
            EXPECT_EQ(b.m.text("behavior_m"), c.behavior);
            EXPECT_EQ(b.m.text("behavior_l"), c.behavior);
            if (c.level < 5) {
                EXPECT_EQ(b.m.real("speed_m"), c.speed);
                EXPECT_EQ(b.m.real("speed_l"), c.speed);
            } else {
                EXPECT_EQ(b.m.real("speed_m"), 2.5);  // the preset's speeds stay at level 5
                EXPECT_EQ(b.m.real("speed_l"), 10.0);
            }
            EXPECT_EQ(b.m.text("audio_mid_mode"), mute ? "Mute" : c.aud_m_off) << c.level;
            EXPECT_EQ(b.m.text("audio_low_mode"), "Mute");
            EXPECT_EQ(b.m.text("basic_action_label"), c.label);
            EXPECT_EQ(music_row_enabled(b.m), mute && c.level < 5);
        }
    }
    // 0.35 - 0.03 in double precision, not 0.32.
    Basic four(4);
    four.preset("CoD");
    EXPECT_EQ(four.m.real("scene_thresh"), 0.31999999999999995);
}

TEST(BasicMapping, weight_edge_cases) {
    struct Case {
        std::vector<double> baseline;
        int level;
        std::vector<long long> weights;
    };
    // Halves round to even: 1 of 8 is 12.5 and becomes 12, 7 of 8 is 87.5 and becomes 88. The
    // rounded weights need not sum to 100, as 15, 42, 42 shows.
    const Case cases[] = {
        {{1, 7, 0}, 3, {12, 88, 0}},     {{0, 50, 50}, 2, {15, 42, 42}},
        {{50, 50, 50}, 3, {33, 33, 33}}, {{100, 0, 0}, 1, {100, 0, 0}},
        {{100, 0, 0}, 3, {100, 0, 0}},   {{100, 0, 0}, 5, {100, 0, 0}},
        {{0, 0, 0}, 3, {0, 0, 0}},       {{0, 0, 0}, 5, {0, 0, 0}},
        {{0, 0, 0}, 1, {100, 0, 0}},
    };
    for (const auto& c : cases) {
        Basic b(c.level);
        b.m.set_number("w_voice", c.baseline[0]);
        b.m.set_number("w_motion", c.baseline[1]);
        b.m.set_number("w_scene", c.baseline[2]);
        b.preset("Custom");
        EXPECT_EQ(b.weights(), c.weights)
            << c.baseline[0] << "," << c.baseline[1] << "," << c.baseline[2] << " @" << c.level;
    }
}

TEST(BasicMapping, thresholds_are_limited) {
    Basic b(5);
    // Level 5 would give 0.12 - 0.06 = 0.06 and 0.48 + 0.06 = 0.54; the results stop at 0.1 and
    // 0.5.
    b.m.set_number("scene_thresh", 0.12);
    b.m.set_number("voice_excite", 0.48);
    b.preset("Custom");
    EXPECT_EQ(b.m.real("scene_thresh"), 0.1);
    EXPECT_EQ(b.m.real("voice_excite"), 0.5);
}

TEST(BasicMapping, custom_after_cod_compounds_the_shift) {
    Basic b(3);
    b.preset("CoD");
    b.preset("Custom");
    EXPECT_EQ(b.weights(), (std::vector<long long>{35, 45, 20}));
    Basic five(5);
    five.preset("CoD");
    // Custom has no entries, so the second baseline is what level 5 just wrote: 5, 66, 29. Voice
    // drops by 30 and stops at 0, and 100 is split 66:29 into 69 and 31. The thresholds move by
    // 0.06 once more.
    five.preset("Custom");
    EXPECT_EQ(five.weights(), (std::vector<long long>{0, 69, 31}));
    EXPECT_EQ(five.m.real("scene_thresh"), 0.22999999999999998);
    EXPECT_EQ(five.m.real("voice_excite"), 0.3);
    EXPECT_EQ(five.baseline->aud_m, "Mute");
    EXPECT_EQ(five.baseline->aud_l, "Mute");
}

TEST(BasicMapping, mute_switch_and_pure_cut_baseline) {
    Basic b(2);
    b.preset("CoD");
    b.mute(true);
    EXPECT_EQ(b.m.text("audio_mid_mode"), "Mute");
    // Speed comes back from the baseline; the model itself holds Mute by now.
    b.mute(false);
    EXPECT_EQ(b.m.text("audio_mid_mode"), "Speed");
    EXPECT_EQ(b.m.text("audio_low_mode"), "Mute");
    Basic pc(1);
    pc.preset("Pure Cut");
    // Levels 1 to 4 replace the preset's cut with Speed, but the muted mid audio of its baseline
    // stays.
    for (int level = 1; level <= 4; ++level) {
        pc.level(level);
        EXPECT_EQ(pc.m.text("audio_mid_mode"), "Mute");
        EXPECT_EQ(pc.m.text("behavior_m"), "Speed");
        EXPECT_EQ(pc.m.text("behavior_m_ui"), "Speed");
    }
    pc.level(5);
    EXPECT_EQ(pc.m.text("behavior_m_ui"), "Cut");
}

TEST(BasicMapping, gta_at_level_three) {
    Basic b(3);
    b.preset("GTA");
    EXPECT_EQ(b.m.real("window_sec"), 3.5);
    EXPECT_EQ(b.weights(), (std::vector<long long>{45, 40, 15}));
    EXPECT_EQ(b.m.real("scene_thresh"), 0.3);
    EXPECT_EQ(b.m.real("speed_m"), 6.0);
    EXPECT_EQ(b.m.real("speed_l"), 6.0);
    EXPECT_EQ(b.m.text("audio_mid_mode"), "Speed");
    EXPECT_EQ(b.m.text("audio_low_mode"), "Mute");
}

TEST(BasicMapping, level_label_follows_the_language) {
    const struct {
        int level;
        const char* lang;
        const char* label;
    } cases[] = {{1, "en", "1.5×"}, {1, "de", "1,5×"},  {1, "", "1.5×"}, {1, "PT", "1,5×"},
                 {4, "fr", "10×"},  {5, "es", "CORTE"}, {5, "en", "CUT"}};
    for (const auto& c : cases) {
        i18n::set_lang(c.lang[0] ? c.lang : "en");
        EXPECT_EQ(_action_level_to_label(c.level, c.lang), c.label) << c.level << c.lang;
    }
    // The language outlives the test, so it is put back for those that run later.
    i18n::set_lang("en");
}
