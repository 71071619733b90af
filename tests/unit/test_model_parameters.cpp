/*
 * Pins down the parameter model and the presets written into it. Values are kept by name as text,
 * truth value or number, and each write reaches the observers of that name. Options exist twice,
 * as a fixed code and as a label in the current language: writing the label sets the code, while a
 * changed code reaches the label only through a refresh. The preset tests cover the table, its
 * application and the handover callback, and the last test separates values set by the user from
 * those chosen by the fit.
 */
#include <gtest/gtest.h>

#include "i18n/catalogue.h"
#include "model/parameters.h"

using namespace brelvik;
using namespace brelvik::core;

namespace {
// Puts English back however the test ends. Each test that switches the language declares it first,
// since the setting would otherwise carry over into the next test.
struct LangGuard {
    ~LangGuard() { i18n::set_lang("en"); }
};
}  // namespace

TEST(Parameters, defaults_and_shown_labels) {
    ParameterModel m;
    EXPECT_EQ(m.text("preset"), "CoD");
    EXPECT_EQ(m.integer("target_min"), 12);
    EXPECT_TRUE(m.boolean("auto_fit"));
    EXPECT_EQ(m.real("window_sec"), 2.5);
    EXPECT_EQ(m.real("voice_excite"), 0.18);
    EXPECT_EQ(m.real("speed_l"), 10.0);
    EXPECT_EQ(m.text("audio_low_mode"), "Mute");
    EXPECT_EQ(m.text("audio_low_mode_ui"), "Mute");
    EXPECT_EQ(m.text("behavior_m_ui"), "Speed");
    EXPECT_EQ(m.text("preset_enc"), "veryfast");
    EXPECT_EQ(m.text("ab"), "160k");
    EXPECT_EQ(m.real("_speech_sens"), 0.5);
    // Every parameter of the table exists with a value of its kind.
    for (const auto& info : parameter_table()) {
        const ParamValue& v = m.value(info.name);
        switch (info.kind) {
            case ParamKind::Text:
                EXPECT_TRUE(std::holds_alternative<std::string>(v)) << info.name;
                break;
            case ParamKind::Boolean:
                EXPECT_TRUE(std::holds_alternative<bool>(v)) << info.name;
                break;
            // Integer parameters land here too: they are stored as double and cut to whole numbers
            // only when read through integer().
            default:
                EXPECT_TRUE(std::holds_alternative<double>(v)) << info.name;
        }
    }
}

TEST(Parameters, integers_truncate_and_reals_keep_what_was_written) {
    ParameterModel m;
    m.set_number("w_voice", 35.7);
    EXPECT_EQ(m.integer("w_voice"), 35);
    // A negative value tells truncation from rounding down: -2.9 gives -2, where a floor would
    // give -3.
    m.set_number("w_voice", -2.9);
    EXPECT_EQ(m.integer("w_voice"), -2);
    m.set_number("speed_m", 2.55);
    EXPECT_EQ(m.real("speed_m"), 2.55);
    m.set_number("mid_top_pct", 7);  // outside the arrows' range: kept
    EXPECT_EQ(m.integer("mid_top_pct"), 7);
    // Text written to a number parameter throws instead of being parsed.
    EXPECT_THROW(m.set_text("w_voice", "x"), std::logic_error);
}

TEST(Parameters, observers_see_every_write) {
    ParameterModel m;
    std::vector<double> seen;
    const int id =
        m.subscribe("crf", [&](const ParamValue& v) { seen.push_back(std::get<double>(v)); });
    m.set_number("crf", 20);
    m.set_number("crf", 21);
    // The third write comes after this, so 22 is missing from what was seen.
    m.unsubscribe(id);
    m.set_number("crf", 22);
    EXPECT_EQ(seen, (std::vector<double>{20, 21}));
}

TEST(Parameters, an_observer_of_a_name_that_is_no_parameter_is_refused) {
    ParameterModel m;
    const auto nothing = [](const ParamValue&) {};
    // Misspelt, as a setter would refuse it: an observer that would never hear anything.
    EXPECT_THROW(m.subscribe("scene_treshold", nothing), std::out_of_range);
    EXPECT_THROW(m.subscribe("", nothing), std::out_of_range);
    int marks = 0;
    m.unsubscribe(m.subscribe("scene_thresh", nothing));
    // An observer of "marks" is accepted too, and hears set_marks, not one of the setters that
    // take a name.
    m.subscribe("marks", [&](const ParamValue&) { ++marks; });
    m.set_marks({{1.0, 2.0, MarkKind::Keep}});
    EXPECT_EQ(marks, 1);
}

TEST(Parameters, label_code_link_runs_one_way) {
    LangGuard guard;
    i18n::set_lang("es");
    // Built after the language is set, because the model fills its labels in the language current
    // at that moment.
    ParameterModel m;
    EXPECT_EQ(m.text("audio_low_mode_ui"), "Silenciar");
    m.set_text("behavior_l_ui", "Cortar");
    EXPECT_EQ(m.text("behavior_l"), "Cut");
    m.set_text("behavior_l", "Speed");  // the code alone does not move the label
    EXPECT_EQ(m.text("behavior_l_ui"), "Cortar");
    // The refresh goes from code to label, so the label "Cortar" gives way to "Acelerar" and the
    // code Speed stays.
    _refresh_option_labels(m);
    EXPECT_EQ(m.text("behavior_l_ui"), "Acelerar");
    EXPECT_EQ(m.text("behavior_l"), "Speed");
}

TEST(Parameters, labels_to_codes) {
    LangGuard guard;
    i18n::set_lang("es");
    struct Case {
        const char* label;
        const char* code;
    };
    // With Spanish set, Spanish labels and the plain codes are both understood. Whatever else
    // comes in falls back to Speed: "Couper" is a label of another language, the empty text
    // matches nothing, and "cut" fails because case counts.
    const Case cases[] = {{"Acelerar", "Speed"}, {"Cortar", "Cut"}, {"Silenciar", "Mute"},
                          {"Cut", "Cut"},        {"Mute", "Mute"},  {"Speed", "Speed"},
                          {"Couper", "Speed"},   {"", "Speed"},     {"cut", "Speed"}};
    for (const auto& c : cases) EXPECT_EQ(_opt_internal(c.label), c.code) << c.label;
    EXPECT_EQ(_opt_label("Mute"), "Silenciar");
    i18n::set_lang("de");
    EXPECT_EQ(_opt_label("Cut"), "Schneiden");
    EXPECT_EQ(behavior_choices(), (std::vector<std::string>{"Beschleunigen", "Schneiden"}));
    EXPECT_EQ(_opt_internal("Schneiden"), "Cut");
}

TEST(Parameters, language_change_relabels_and_keeps_codes) {
    LangGuard guard;
    ParameterModel m;
    m.set_text("behavior_m", "Cut");
    _refresh_option_labels(m);
    int relabelled = 0;
    // Registered after the first refresh, so the count of 1 below belongs to the language change
    // alone.
    m.on_option_labels([&] { ++relabelled; });
    i18n::set_lang("fr");
    _refresh_option_labels(m);
    EXPECT_EQ(relabelled, 1);
    EXPECT_EQ(m.text("behavior_m_ui"), "Couper");
    EXPECT_EQ(m.text("audio_low_mode_ui"), "Muet");
    EXPECT_EQ(m.text("behavior_m"), "Cut");
    EXPECT_EQ(audio_choices(), (std::vector<std::string>{"Accélérer", "Muet"}));
}

TEST(Presets, table_order_and_entries) {
    const auto& p = PRESETS();
    // Stops the test on a wrong size, because the lines below index the table directly.
    ASSERT_EQ(p.size(), 5u);
    EXPECT_EQ(p[0].name, "CoD");
    EXPECT_EQ(p[3].name, "Pure Cut");
    EXPECT_TRUE(p[4].entries.empty());
    // The short keys of the entries in their expected order. Each must also lead to an existing
    // parameter through preset_key_parameter, or applying the preset would have nowhere to write.
    const std::vector<std::string> keys = {"window",   "w_voice", "w_motion", "w_scene", "scene_th",
                                           "voice_ex", "hi_top",  "mid_top",  "speed_m", "speed_l",
                                           "target",   "beh_m",   "beh_l",    "aud_m",   "aud_l"};
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(p[i].entries.size(), keys.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            EXPECT_EQ(p[i].entries[k].first, keys[k]);
            EXPECT_NE(find_param(preset_key_parameter(keys[k])), nullptr) << keys[k];
        }
    }
    // "CoD" equals the defaults.
    ParameterModel m;
    for (const auto& [key, value] : p[0].entries)
        EXPECT_EQ(m.value(preset_key_parameter(key)), value) << key;
}

TEST(Presets, apply_sets_entries_and_always_hands_over) {
    ParameterModel m;
    int handovers = 0;
    m.set_text("preset", "GTA");
    // The handover here only counts, so the values below are the preset's own, with no basic
    // mapping on top: speed_m stays 2.2.
    apply_preset(m, [&] { ++handovers; });
    EXPECT_EQ(m.real("window_sec"), 3.5);
    EXPECT_EQ(m.integer("w_voice"), 45);
    EXPECT_EQ(m.real("scene_thresh"), 0.3);
    EXPECT_EQ(m.integer("hi_top_pct"), 25);
    EXPECT_EQ(m.integer("mid_top_pct"), 60);
    EXPECT_EQ(m.real("speed_m"), 2.2);
    m.set_text("preset", "Pure Cut");
    apply_preset(m, [&] { ++handovers; });
    EXPECT_EQ(m.text("behavior_m"), "Cut");
    EXPECT_EQ(m.text("behavior_m_ui"), "Cut");
    EXPECT_EQ(m.text("audio_mid_mode_ui"), "Mute");
    // "Custom" and an unknown name change nothing but still hand over.
    m.set_number("w_voice", 77);
    for (const char* name : {"Custom", "Nonsense"}) {
        m.set_text("preset", name);
        apply_preset(m, [&] { ++handovers; });
        EXPECT_EQ(m.integer("w_voice"), 77);
    }
    // One handover each for GTA, Pure Cut, Custom and the unknown name.
    EXPECT_EQ(handovers, 4);
    // No preset touches speed_h, min_seg, motion_fps, audio_step, auto_fit or the encoding.
    EXPECT_EQ(m.real("speed_h"), 1.0);
    EXPECT_EQ(m.real("min_seg"), 1.0);
    EXPECT_EQ(m.integer("crf"), 23);
}

TEST(Presets, choosing_the_shown_preset_again_resets_its_values) {
    ParameterModel m;
    m.set_text("preset", "EA FC");
    // An empty callback is allowed: the entries are written and nothing is handed over.
    apply_preset(m, {});
    m.set_number("w_scene", 99);
    m.set_number("target_min", 5);
    // The name has not changed since the first call, yet all entries are written again: w_scene
    // goes from 99 back to 20 and target_min from 5 to 12.
    apply_preset(m, {});
    EXPECT_EQ(m.integer("w_scene"), 20);
    EXPECT_EQ(m.integer("target_min"), 12);
}

TEST(Parameters, the_fit_starts_from_what_was_set_not_from_its_own_choice) {
    ParameterModel m;
    std::vector<double> seen;
    m.subscribe("hi_top_pct", [&](const ParamValue& v) { seen.push_back(std::get<double>(v)); });
    m.set_number("hi_top_pct", 30);
    m.set_number("mid_top_pct", 70);
    // set_fitted changes the values that are read and tells the observers, but leaves the start
    // alone. For hi_top_pct the observer sees 30, 41, 17, while fit_start stays 30; starting from
    // 41 would make each fit depend on the one before.
    m.set_fitted(41, 88);
    m.set_fitted(17, 63);  // fitted again: still from what the user set
    EXPECT_EQ(m.integer("hi_top_pct"), 17);
    EXPECT_EQ(m.integer("mid_top_pct"), 63);
    EXPECT_EQ(seen, (std::vector<double>{30, 41, 17}));
    EXPECT_EQ(m.fit_start("hi_top_pct"), 30);
    EXPECT_EQ(m.fit_start("mid_top_pct"), 70);
    // A value typed (or set by a preset) afterwards is the new start, each on its own.
    m.set_number("hi_top_pct", 25);
    EXPECT_EQ(m.fit_start("hi_top_pct"), 25);
    EXPECT_EQ(m.fit_start("mid_top_pct"), 70);
    m.set_fitted(20, 50);
    EXPECT_EQ(m.fit_start("hi_top_pct"), 25);
    EXPECT_EQ(m.fit_start("mid_top_pct"), 70);
}
