/*
 * Holds the table that describes each setting, the model that stores the current values, and the
 * presets that overwrite a group of them. The model is filled from the table, so a value's default
 * also fixes the type that later writes must have. Some text settings exist twice, as a fixed code
 * and as a translated label: writing the label updates the code at once, while writing the code
 * leaves the label stale until the labels are refreshed. Applying a preset writes codes and
 * therefore ends with that refresh.
 */
#include "parameters.h"

#include <cmath>
#include <stdexcept>

#include "i18n/catalogue.h"

namespace brelvik::core {
namespace {

// Integer and Real settings alike take a double default, so both are stored as double; kind alone
// tells them apart.
ParamInfo spin(const char* name, ParamKind kind, double def, double from, double to, double step,
               int width = 7) {
    return {name, kind, def, ControlKind::Spin, {from, to, step}, width, {}};
}
// The explicit std::string makes the stored value text, whatever the variant's conversion rules
// would do with a bare char pointer.
ParamInfo text(const char* name, const char* def, ControlKind control = ControlKind::Entry,
               int width = 0, std::vector<std::string> choices = {}) {
    return {name, ParamKind::Text, std::string(def), control, {}, width, std::move(choices)};
}
ParamInfo flag(const char* name, bool def, ControlKind control = ControlKind::Check) {
    return {name, ParamKind::Boolean, def, control, {}, 0, {}};
}

}  // namespace

// The table is built on the first call and lives until the program ends, so references and
// pointers into it stay valid. A new row is enough for the model to hold the setting. The defaults
// equal the "CoD" preset, for example window_sec 2.5 and weights 35, 45 and 20, so a change to one
// needs the same change in the other to keep them in step.
const std::vector<ParamInfo>& parameter_table() {
    using K = ParamKind;
    static const std::vector<ParamInfo> table = {
        text("preset", "CoD", ControlKind::Choice, 12, {"CoD", "GTA", "EA FC", "Pure Cut", "Custom"}),
        spin("target_min", K::Integer, 12, 5, 20, 1, 6),
        flag("auto_fit", true),
        spin("window_sec", K::Real, 2.5, 1.0, 8.0, 0.5),
        spin("w_voice", K::Integer, 35, 0, 100, 1),
        spin("w_motion", K::Integer, 45, 0, 100, 1),
        spin("w_scene", K::Integer, 20, 0, 100, 1),
        spin("voice_excite", K::Real, 0.18, 0.05, 0.5, 0.01),
        spin("scene_thresh", K::Real, 0.35, 0.1, 0.8, 0.01),
        spin("motion_fps", K::Integer, 2, 1, 10, 1),
        spin("audio_step", K::Real, 0.25, 0.1, 1.0, 0.05),
        spin("hi_top_pct", K::Integer, 22, 5, 60, 1),
        spin("mid_top_pct", K::Integer, 55, 10, 95, 1),
        spin("min_seg", K::Real, 1.0, 0.2, 10.0, 0.2),
        text("behavior_m", "Speed", ControlKind::None),
        text("behavior_l", "Speed", ControlKind::None),
        spin("speed_h", K::Real, 1.0, 0.5, 2.0, 0.1),
        spin("speed_m", K::Real, 2.5, 1.2, 8.0, 0.1),
        spin("speed_l", K::Real, 10.0, 2.0, 25.0, 0.5),
        text("audio_mid_mode", "Speed", ControlKind::None),
        text("audio_low_mode", "Mute", ControlKind::None),
        text("behavior_m_ui", "", ControlKind::Choice, 10),
        text("behavior_l_ui", "", ControlKind::Choice, 10),
        text("audio_mid_mode_ui", "", ControlKind::Choice, 10),
        text("audio_low_mode_ui", "", ControlKind::Choice, 10),
        text("music_path", ""),
        spin("music_fade_in", K::Real, 0.35, 0.0, 5.0, 0.05),
        spin("music_fade_out", K::Real, 0.6, 0.0, 5.0, 0.05),
        spin("music_volume", K::Real, 0.8, 0.0, 2.0, 0.05),
        text("preset_enc", "veryfast", ControlKind::Choice, 10,
             {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium"}),
        spin("crf", K::Integer, 23, 16, 35, 1, 6),
        text("ab", "160k", ControlKind::Entry, 8),
        flag("fast_mode", false),
        {"basic_action_level", K::Integer, 3.0, ControlKind::Slider, {1, 5, 1}, 0, {}},
        flag("basic_mute_ff", false),
        flag("show_advanced", false),
        text("input_file", ""),
        text("output_file", ""),
        {"_speech_sens", K::Real, 0.5, ControlKind::None, {}, 0, {}},
        text("basic_action_label", "", ControlKind::None),
    };
    return table;
}

// Linear search by exact name; returns nullptr for an unknown name, unlike the model's accessors,
// which throw.
const ParamInfo* find_param(std::string_view name) {
    for (const auto& s : parameter_table()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// Defaults must be in place before the labels are derived, because text(code) throws for a name
// that is not stored yet. Labels are assigned directly rather than through set, so no write back
// to the codes takes place.
ParameterModel::ParameterModel() {
    for (const auto& s : parameter_table()) m_values.emplace(s.name, s.default_value);
    // Each shown label starts as the label of its default code; the link exists from now on.
    for (const auto& [code, label] : CODE_LABELS) m_values[label] = _opt_label(text(code));
}

// Returns a reference to the stored value, so a later set of the same name changes what the caller
// sees; copy it if the old value is needed.
const ParamValue& ParameterModel::value(std::string_view name) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) throw std::out_of_range("no parameter " + std::string(name));
    return it->second;
}

// The typed getters do not convert: asking for text from a number throws logic_error, and an
// unknown name throws out_of_range from value.
std::string ParameterModel::text(std::string_view name) const {
    const ParamValue& v = value(name);
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    throw std::logic_error("not a text parameter: " + std::string(name));
}

double ParameterModel::real(std::string_view name) const {
    const ParamValue& v = value(name);
    if (const auto* d = std::get_if<double>(&v)) return *d;
    throw std::logic_error("not a number parameter: " + std::string(name));
}

// Drops the fraction toward zero, so 2.9 reads as 2. Such a fraction can be stored, because set
// does not round or check the table's range.
long long ParameterModel::integer(std::string_view name) const {
    return static_cast<long long>(std::trunc(real(name)));
}

bool ParameterModel::boolean(std::string_view name) const {
    const ParamValue& v = value(name);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    throw std::logic_error("not a boolean parameter: " + std::string(name));
}

// Stores the value, then calls the observers of that name, then carries a changed label over to
// its code. Observers run even when the new value equals the old one, and an observer of a label
// still sees the previous code.
void ParameterModel::set(std::string_view name, ParamValue v) {
    auto it = m_values.find(name);
    if (it == m_values.end()) throw std::out_of_range("no parameter " + std::string(name));
    // Compares the variant alternatives, so an integer setting must be given as a double, and a
    // mismatch throws before anything is changed.
    if (it->second.index() != v.index()) {
        throw std::logic_error("wrong kind of value for " + std::string(name));
    }
    it->second = std::move(v);
    // Copies of the name and value keep this round consistent: if an observer sets the same
    // parameter again, the remaining observers still receive the value of this call.
    const std::string key = it->first;
    const ParamValue current = it->second;
    // Observers may write other parameters; copy the list so that it may change meanwhile.
    const auto observers = m_observers;
    for (const auto& [id, entry] : observers) {
        if (entry.first == key) entry.second(current);
    }
    // The link runs one way, from label to code. Writing a code here does not rewrite its label,
    // which keeps the two from calling each other endlessly.
    for (const auto& [code, label] : CODE_LABELS) {
        if (key == label) set_text(code, _opt_internal(std::get<std::string>(current)));
    }
}

// The name is not checked; an observer of an unknown name is stored but never called, since set
// throws for that name.
int ParameterModel::subscribe(std::string_view name, Observer observer) {
    const int id = m_next_id++;
    m_observers.emplace(id, std::make_pair(std::string(name), std::move(observer)));
    return id;
}

// Both kinds of observer draw ids from one counter, so an id is found in at most one map and
// erasing from both is harmless. An id that is not registered is ignored.
void ParameterModel::unsubscribe(int id) {
    m_observers.erase(id);
    m_label_observers.erase(id);
}

int ParameterModel::on_option_labels(std::function<void()> observer) {
    const int id = m_next_id++;
    m_label_observers.emplace(id, std::move(observer));
    return id;
}

// Works on a copy, so an observer may subscribe or unsubscribe during the round; the change takes
// effect from the next one.
void ParameterModel::notify_option_labels() {
    const auto observers = m_label_observers;
    for (const auto& [id, f] : observers) f();
}

// Accepts either a code or its label as translated now. Anything else, including a label from a
// previously chosen language, becomes "Speed".
std::string _opt_internal(std::string_view label) {
    for (const char* code : {"Speed", "Cut", "Mute"}) {
        if (label == code || label == _opt_label(code)) return code;
    }
    return "Speed";
}

std::string _opt_label(std::string_view code) {
    if (code == "Cut") return i18n::tr("opt_cut");
    if (code == "Mute") return i18n::tr("opt_mute");
    return i18n::tr("opt_speed");
}

// Both lists are built anew on each call, so a list kept from before a language change has to be
// fetched again. Cut is offered for behavior only and Mute for audio only.
std::vector<std::string> behavior_choices() { return {_opt_label("Speed"), _opt_label("Cut")}; }
std::vector<std::string> audio_choices() { return {_opt_label("Speed"), _opt_label("Mute")}; }

// Labels are rebuilt from the codes, not from the old label text, which _opt_internal might no
// longer recognise. Each label write also sets its code again: "Cut" gives its label, which maps
// back to "Cut".
void _refresh_option_labels(ParameterModel& m) {
    m.notify_option_labels();
    for (const auto& [code, label] : CODE_LABELS) m.set_text(label, _opt_label(m.text(code)));
}

// Each preset except "Custom" sets the same fifteen keys, so switching between them leaves nothing
// behind from the previous one. Their three weights add up to 100, as in 45 + 40 + 15 for "GTA".
const std::vector<Preset>& PRESETS() {
    auto s = [](const char* v) { return ParamValue(std::string(v)); };
    auto n = [](double v) { return ParamValue(v); };
    static const std::vector<Preset> presets = {
        {"CoD",
         {{"window", n(2.5)}, {"w_voice", n(35)}, {"w_motion", n(45)}, {"w_scene", n(20)},
          {"scene_th", n(0.35)}, {"voice_ex", n(0.18)}, {"hi_top", n(22)}, {"mid_top", n(55)},
          {"speed_m", n(2.5)}, {"speed_l", n(10)}, {"target", n(12)}, {"beh_m", s("Speed")},
          {"beh_l", s("Speed")}, {"aud_m", s("Speed")}, {"aud_l", s("Mute")}}},
        {"GTA",
         {{"window", n(3.5)}, {"w_voice", n(45)}, {"w_motion", n(40)}, {"w_scene", n(15)},
          {"scene_th", n(0.3)}, {"voice_ex", n(0.18)}, {"hi_top", n(25)}, {"mid_top", n(60)},
          {"speed_m", n(2.2)}, {"speed_l", n(10)}, {"target", n(12)}, {"beh_m", s("Speed")},
          {"beh_l", s("Speed")}, {"aud_m", s("Speed")}, {"aud_l", s("Mute")}}},
        {"EA FC",
         {{"window", n(4.0)}, {"w_voice", n(55)}, {"w_motion", n(25)}, {"w_scene", n(20)},
          {"scene_th", n(0.25)}, {"voice_ex", n(0.16)}, {"hi_top", n(28)}, {"mid_top", n(65)},
          {"speed_m", n(2.0)}, {"speed_l", n(8)}, {"target", n(12)}, {"beh_m", s("Speed")},
          {"beh_l", s("Speed")}, {"aud_m", s("Speed")}, {"aud_l", s("Mute")}}},
        {"Pure Cut",
         {{"window", n(3.0)}, {"w_voice", n(45)}, {"w_motion", n(40)}, {"w_scene", n(15)},
          {"scene_th", n(0.3)}, {"voice_ex", n(0.18)}, {"hi_top", n(25)}, {"mid_top", n(55)},
          {"speed_m", n(2.0)}, {"speed_l", n(8)}, {"target", n(12)}, {"beh_m", s("Cut")},
          {"beh_l", s("Cut")}, {"aud_m", s("Mute")}, {"aud_l", s("Mute")}}},
        {"Custom", {}},
    };
    return presets;
}

// Translates the short keys used in the presets into parameter names, for example "hi_top" into
// "hi_top_pct". A new preset key needs an entry here, or apply_preset has no parameter to write
// to.
std::string preset_key_parameter(std::string_view key) {
    static const std::map<std::string, std::string, std::less<>> keys = {
        {"window", "window_sec"},    {"w_voice", "w_voice"},         {"w_motion", "w_motion"},
        {"w_scene", "w_scene"},      {"scene_th", "scene_thresh"},   {"voice_ex", "voice_excite"},
        {"hi_top", "hi_top_pct"},    {"mid_top", "mid_top_pct"},     {"speed_m", "speed_m"},
        {"speed_l", "speed_l"},      {"target", "target_min"},       {"beh_m", "behavior_m"},
        {"beh_l", "behavior_l"},     {"aud_m", "audio_mid_mode"},    {"aud_l", "audio_low_mode"}};
    auto it = keys.find(key);
    return it == keys.end() ? std::string() : it->second;
}

// Takes the preset name from the model itself, so "preset" must be set before the call. Values are
// written one at a time, and observers can see a preset that is only partly applied.
void apply_preset(ParameterModel& m, const std::function<void()>& basic_handover) {
    const std::string name = m.text("preset");
    const Preset* preset = nullptr;
    for (const auto& p : PRESETS()) {
        if (p.name == name) preset = &p;
    }
    // "Custom" has no entries and an unknown name finds no preset; both leave the current values
    // and labels untouched.
    if (preset && !preset->entries.empty()) {
        for (const auto& [key, value] : preset->entries) m.set(preset_key_parameter(key), value);
        _refresh_option_labels(m);
    }
    // Runs after the values and labels are final, and also when no preset was applied; an empty
    // function is skipped.
    if (basic_handover) basic_handover();
}

}  // namespace brelvik::core
