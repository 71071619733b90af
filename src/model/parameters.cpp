/*
 * Defines the program's parameters in one table and keeps their current values in a model that
 * tells observers about each write. The table supplies defaults, ranges, codes and preset keys;
 * the model is filled from it, and the presets are built from its defaults plus their differences.
 * Some parameters come in pairs, a language-independent code and the label shown for it: writing
 * the label updates the code at once, while a written code reaches its label through
 * _refresh_option_labels. Applying a preset therefore writes the codes first and refreshes the
 * labels afterwards.
 */
#include "parameters.h"

#include <cmath>
#include <map>
#include <stdexcept>

#include "common/encoders.h"
#include "common/text.h"
#include "i18n/catalogue.h"

namespace brelvik::core {
namespace {

ParamInfo param(const char* name, ParamKind kind, ParamValue def, ControlKind control,
                SpinRange range = {}, int width = 0, std::vector<std::string> choices = {}) {
    ParamInfo p{};
    p.name = name;
    p.kind = kind;
    p.default_value = std::move(def);
    p.control = control;
    p.range = range;
    p.width = width;
    p.choices = std::move(choices);
    return p;
}
ParamInfo spin(const char* name, ParamKind kind, double def, double from, double to, double step,
               int width = 7) {
    // The default is a double for Integer kinds too, so these are stored as doubles and read
    // through ParameterModel::integer, which truncates.
    return param(name, kind, def, ControlKind::Spin, {from, to, step}, width);
}
ParamInfo text(const char* name, const char* def, ControlKind control = ControlKind::Entry,
               int width = 0, std::vector<std::string> choices = {}) {
    // The explicit std::string makes the value text; a bare const char* could also convert to
    // bool.
    return param(name, ParamKind::Text, std::string(def), control, {}, width, std::move(choices));
}
ParamInfo flag(const char* name, bool def, ControlKind control = ControlKind::Check) {
    return param(name, ParamKind::Boolean, def, control);
}

// A parameter that front ends may set; numbers are accepted within their arrows' range.
ParamInfo settable(ParamInfo p, const char* preset_key) {
    p.settable = true;
    // This overwrites the accepted range, so accepting() has to be wrapped around settable(), as
    // the table does, and not the other way round.
    p.accepted = p.range;
    p.preset_key = preset_key;
    p.help = "help_" + p.name;
    return p;
}
// A parameter the window explains though front ends do not set it.
ParamInfo explained(ParamInfo p) {
    p.help = "help_" + p.name;
    return p;
}
ParamInfo accepting(ParamInfo p, double from, double to) {
    p.accepted.from = from;
    p.accepted.to = to;
    return p;
}
ParamInfo coded(ParamInfo p, std::vector<std::string> codes) {
    p.codes = std::move(codes);
    return p;
}
ParamInfo planning(ParamInfo p) {
    p.plans = true;
    return p;
}
ParamInfo remembered(ParamInfo p) {
    p.remembered = true;
    return p;
}

}  // namespace

// Built at the first call and constant from then on, so pointers and references into it stay
// valid. Names must be unique: find_param returns the first match, and the model's constructor
// ignores a repeated name. The same goes for preset keys that are not empty.
const std::vector<ParamInfo>& parameter_table() {
    using K = ParamKind;
    using C = ControlKind;
    static const std::vector<std::string> encoder_speeds = {"ultrafast", "superfast", "veryfast",
                                                            "faster",    "fast",      "medium"};
    static const std::vector<ParamInfo> table = {
        // The choices are the presets' names (PRESETS()).
        text("preset", "CoD", C::Choice, 12),
        planning(settable(spin("window_sec", K::Real, 2.5, 1.0, 8.0, 0.5), "window")),
        planning(settable(spin("w_voice", K::Integer, 35, 0, 100, 1), "w_voice")),
        planning(settable(spin("w_motion", K::Integer, 45, 0, 100, 1), "w_motion")),
        planning(settable(spin("w_scene", K::Integer, 20, 0, 100, 1), "w_scene")),
        // The chat's weight and its reaction delay count only with a chat log.
        planning(settable(spin("w_chat", K::Integer, 40, 0, 100, 1), "")),
        planning(settable(spin("chat_delay", K::Real, 5.0, 0.0, 30.0, 0.5), "")),
        planning(settable(text("chat_words", DEFAULT_CHAT_WORDS, C::Entry, 30), "")),
        planning(explained(text("chat_file", ""))),
        // Without a chosen log, one of the recording's name beside it is looked for (the window
        // fills the row itself).
        flag("chat_find", true),
        planning(settable(spin("voice_excite", K::Real, 0.18, 0.05, 0.5, 0.01), "voice_ex")),
        planning(settable(spin("scene_thresh", K::Real, 0.35, SCENE_FLOOR, 0.8, 0.01), "scene_th")),
        planning(settable(spin("motion_fps", K::Integer, 2, 1, 10, 1), "")),
        planning(settable(spin("audio_step", K::Real, 0.25, 0.1, 1.0, 0.05), "")),
        planning(settable(flag("auto_fit", true), "")),
        planning(settable(spin("target_min", K::Integer, 12, 5, 20, 1, 6), "target")),
        planning(settable(spin("hi_top_pct", K::Integer, 22, 5, 60, 1), "hi_top")),
        // The auto-fit writes Mid percentages down to 6.
        planning(
            accepting(settable(spin("mid_top_pct", K::Integer, 55, 10, 95, 1), "mid_top"), 6, 95)),
        planning(settable(spin("min_seg", K::Real, 1.0, 0.2, 10.0, 0.2), "")),
        planning(coded(settable(text("behavior_m", "Speed", C::None), "beh_m"), {"Speed", "Cut"})),
        planning(coded(settable(text("behavior_l", "Speed", C::None), "beh_l"), {"Speed", "Cut"})),
        planning(settable(spin("speed_h", K::Real, 1.0, 0.5, 2.0, 0.1), "")),
        // The Basic mapping writes 10 at levels 4 and 5.
        planning(
            accepting(settable(spin("speed_m", K::Real, 2.5, 1.2, 8.0, 0.1), "speed_m"), 1.2, 10)),
        // The Basic mapping writes 1.5 at level 1.
        planning(accepting(settable(spin("speed_l", K::Real, 10.0, 2.0, 25.0, 0.5), "speed_l"), 1.5,
                           25)),
        planning(
            coded(settable(text("audio_mid_mode", "Speed", C::None), "aud_m"), {"Speed", "Mute"})),
        planning(
            coded(settable(text("audio_low_mode", "Mute", C::None), "aud_l"), {"Speed", "Mute"})),
        text("behavior_m_ui", "", C::Choice, 10),
        text("behavior_l_ui", "", C::Choice, 10),
        text("audio_mid_mode_ui", "", C::Choice, 10),
        text("audio_low_mode_ui", "", C::Choice, 10),
        planning(explained(text("music_path", ""))),
        settable(spin("music_fade_in", K::Real, 0.35, 0.0, 5.0, 0.05), ""),
        settable(spin("music_fade_out", K::Real, 0.6, 0.0, 5.0, 0.05), ""),
        settable(spin("music_volume", K::Real, 0.8, 0.0, 2.0, 0.05), ""),
        coded(settable(text("preset_enc", "veryfast", C::Choice, 10, encoder_speeds), ""),
              encoder_speeds),
        accepting(settable(spin("crf", K::Integer, 23, 16, 35, 1, 6), ""), 0, 51),
        // The window lists those this machine can use; the command line's --encoder sets it. Not
        // kept with an analysis: it belongs to the machine, not to the cut.
        remembered(explained(coded(text("encoder", kSoftwareEncoder.c_str(), C::Choice, 16),
                                   video_encoder_names()))),
        settable(text("ab", "160k", C::Entry, 8), ""),
        remembered(explained(flag("fast_mode", false))),
        remembered(explained(flag("copy_unchanged", true))),
        remembered(explained(flag("use_cache", true))),
        remembered(explained(flag("export_relative", false))),
        remembered(explained(flag("chapters", false))),
        remembered(explained(flag("chapters_txt", false))),
        planning(settable(text("loudness_track", "auto", C::None), "")),
        planning(settable(text("speech_track", "auto", C::None), "")),
        remembered(planning(
            coded(settable(text("speech_detector", "voice", C::None), ""), {"voice", "band"}))),
        settable(flag("keep_tracks", false), ""),
        remembered(param("basic_action_level", K::Integer, 3.0, C::Slider, {1, 5, 1})),
        remembered(flag("basic_mute_ff", false)),
        planning(flag("show_advanced", false)),
        planning(text("input_file", "")),
        text("output_file", ""),
        planning(param("_speech_sens", K::Real, 0.5, C::None)),
        text("basic_action_label", "", C::None),
    };
    return table;
}

bool is_track_choice(std::string_view name) {
    return name == "loudness_track" || name == "speech_track";
}

// 0 stands for automatic choice and nothing for a bad value, so callers must keep the two apart: "
// Auto " gives 0, "2" gives 2, while "0" and "1000" give nothing.
std::optional<int> track_number(std::string_view value) {
    const std::string v = text::to_lower(text::trim(value));
    if (v == "auto") return 0;
    const std::optional<long long> n = text::parse_int(v);
    if (!n || *n < 1 || *n > 999) return std::nullopt;
    return static_cast<int>(*n);
}

std::vector<std::string> planning_parameters() {
    std::vector<std::string> names;
    for (const auto& p : parameter_table())
        if (p.plans) names.push_back(p.name);
    return names;
}

// Null for an unknown name; otherwise a pointer into the static table that the caller does not
// own.
const ParamInfo* find_param(std::string_view name) {
    for (const auto& s : parameter_table()) {
        if (s.name == name) return &s;
    }
    return nullptr;
}

// The labels come out in the language in force at construction. After a change of language they
// stay as they are until _refresh_option_labels runs.
ParameterModel::ParameterModel() {
    for (const auto& s : parameter_table()) m_values.emplace(s.name, s.default_value);
    // Each shown label starts as the label of its default code; the link exists from now on.
    for (const auto& [code, label] : CODE_LABELS) m_values[label] = _opt_label(text(code));
}

const ParamValue& ParameterModel::value(std::string_view name) const {
    auto it = m_values.find(name);
    if (it == m_values.end()) throw std::out_of_range("no parameter " + std::string(name));
    return it->second;
}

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

// Cuts towards zero, so 35.9 reads as 35. The stored value keeps its fraction, and real() still
// returns it.
long long ParameterModel::integer(std::string_view name) const {
    return static_cast<long long>(std::trunc(real(name)));
}

bool ParameterModel::boolean(std::string_view name) const {
    const ParamValue& v = value(name);
    if (const auto* b = std::get_if<bool>(&v)) return *b;
    throw std::logic_error("not a boolean parameter: " + std::string(name));
}

// Stores the value, then tells its observers, then carries a label over to its code. Nothing
// compares old and new, so writing the same value again also notifies. All of it happens within
// the call, so an observer that writes its own parameter unconditionally would recurse without
// end.
void ParameterModel::set(std::string_view name, ParamValue v) {
    auto it = m_values.find(name);
    if (it == m_values.end()) throw std::out_of_range("no parameter " + std::string(name));
    // A parameter keeps the kind its default gave it. The typed getters depend on this, and an
    // Integer parameter must be given a double.
    if (it->second.index() != v.index()) {
        throw std::logic_error("wrong kind of value for " + std::string(name));
    }
    it->second = std::move(v);
    const std::string key = it->first;
    // A write from outside the auto-fit becomes the new starting point, so the value saved before
    // the fit is forgotten. Writes that observers make while set_fitted runs count as the fit's
    // own.
    if (!m_writing_fit) m_before_fit.erase(key);
    // A copy, so that this round's observers all receive the value that was set even if one of
    // them writes the parameter again.
    const ParamValue current = it->second;
    // Observers may write other parameters; copy the list so that it may change meanwhile.
    const auto observers = m_observers;
    // An observer unsubscribed during this round is still called from the copied list, so what it
    // refers to must outlive the round. One added now is first told at the next write.
    for (const auto& [id, entry] : observers) {
        if (entry.first == key) entry.second(current);
    }
    for (const auto& [code, label] : CODE_LABELS) {
        // The code is written through set_text and so has its own observers told, after those of
        // the label. A label that matches nothing gives "Speed".
        if (key == label) set_text(code, _opt_internal(std::get<std::string>(current)));
    }
}

void ParameterModel::set_fitted(double hi_pct, double mid_pct) {
    for (const char* name : {"hi_top_pct", "mid_top_pct"}) {
        // The first fit saves the value and later ones leave it alone: with 22 set by hand and
        // fits to 30 and then 18, fit_start still gives 22. Both are saved before either is
        // written, as observers run in between.
        if (!m_before_fit.contains(name)) m_before_fit.emplace(name, real(name));
    }
    m_writing_fit = true;
    try {
        set_number("hi_top_pct", hi_pct);
        set_number("mid_top_pct", mid_pct);
    } catch (...) {
        // An observer may throw. If the flag stayed set, later writes by hand would be taken for
        // the fit's and would no longer clear the saved values.
        m_writing_fit = false;
        throw;
    }
    m_writing_fit = false;
}

// The auto-fit can start from here each time instead of from its own last result. Without a saved
// value the current one is the start.
double ParameterModel::fit_start(std::string_view name) const {
    if (auto it = m_before_fit.find(name); it != m_before_fit.end()) return it->second;
    return real(name);
}

void ParameterModel::set_marks(Marks marks) {
    m_marks = std::move(marks);
    const auto observers = m_observers;
    for (const auto& [id, entry] : observers) {
        // The marks are not a table parameter, so the observer learns that they changed but not
        // what they are, and has to ask the model for them.
        if (entry.first == "marks") entry.second(ParamValue(std::string()));
    }
}

int ParameterModel::subscribe(std::string_view name, Observer observer) {
    // A misspelt name would compile and run, and its observer would never be told anything.
    if (name != "marks" && !m_values.contains(name))
        throw std::out_of_range("no parameter " + std::string(name));
    // Both kinds of observer draw from this counter, so an id is unique across the two maps and
    // unsubscribe can erase it from both.
    const int id = m_next_id++;
    m_observers.emplace(id, std::make_pair(std::string(name), std::move(observer)));
    return id;
}

void ParameterModel::unsubscribe(int id) {
    m_observers.erase(id);
    m_label_observers.erase(id);
}

int ParameterModel::on_option_labels(std::function<void()> observer) {
    const int id = m_next_id++;
    m_label_observers.emplace(id, std::move(observer));
    return id;
}

void ParameterModel::notify_option_labels() {
    const auto observers = m_label_observers;
    for (const auto& [id, f] : observers) f();
}

// Accepts the code itself or its label in the present language. A label left over from another
// language matches nothing and turns into "Speed", which is why labels must be refreshed after the
// language changes.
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

// Same order as the codes in the table, so that a position in this list and in theirs means the
// same choice.
std::vector<std::string> behavior_choices() {
    return {_opt_label("Speed"), _opt_label("Cut")};
}
std::vector<std::string> audio_choices() {
    return {_opt_label("Speed"), _opt_label("Mute")};
}

void _refresh_option_labels(ParameterModel& m) {
    // The label observers run before the new texts are written, so a list of choices they rebuild
    // is already in the new language when its selected text arrives.
    m.notify_option_labels();
    // Writing the label makes set() write the code back from it. "Cut" becomes its label and then
    // "Cut" again, so the code keeps its value, but its observers are told as well.
    for (const auto& [code, label] : CODE_LABELS) m.set_text(label, _opt_label(m.text(code)));
}

const std::vector<Preset>& PRESETS() {
    // The keys a preset sets, in the order it sets them.
    static const char* const order[] = {"window",   "w_voice", "w_motion", "w_scene", "scene_th",
                                        "voice_ex", "hi_top",  "mid_top",  "speed_m", "speed_l",
                                        "target",   "beh_m",   "beh_l",    "aud_m",   "aud_l"};
    // These fix the kind of each value: n(45) holds a double, as the defaults do, and so passes
    // the kind check in set().
    auto s = [](const char* v) { return ParamValue(std::string(v)); };
    auto n = [](double v) { return ParamValue(v); };
    using Delta = std::map<std::string, ParamValue, std::less<>>;
    // Each preset as its differences from the parameters' defaults ("CoD" is the defaults).
    static const std::vector<std::pair<std::string, Delta>> deltas = {
        {"CoD", {}},
        {"GTA",
         {{"window", n(3.5)},
          {"w_voice", n(45)},
          {"w_motion", n(40)},
          {"w_scene", n(15)},
          {"scene_th", n(0.3)},
          {"hi_top", n(25)},
          {"mid_top", n(60)},
          {"speed_m", n(2.2)}}},
        {"EA FC",
         {{"window", n(4.0)},
          {"w_voice", n(55)},
          {"w_motion", n(25)},
          {"scene_th", n(0.25)},
          {"voice_ex", n(0.16)},
          {"hi_top", n(28)},
          {"mid_top", n(65)},
          {"speed_m", n(2.0)},
          {"speed_l", n(8)}}},
        {"Pure Cut",
         {{"window", n(3.0)},
          {"w_voice", n(45)},
          {"w_motion", n(40)},
          {"w_scene", n(15)},
          {"scene_th", n(0.3)},
          {"hi_top", n(25)},
          {"speed_m", n(2.0)},
          {"speed_l", n(8)},
          {"beh_m", s("Cut")},
          {"beh_l", s("Cut")},
          {"aud_m", s("Mute")}}},
    };
    static const std::vector<Preset> presets = [&] {
        std::vector<Preset> out;
        for (const auto& [name, delta] : deltas) {
            Preset p{name, {}};
            for (const char* key : order) {
                // Presets list all the keys, not just their differences, so that nothing of the
                // preset before it lingers: "GTA" sets window to 3.5 and target to the default 12.
                // A key in the order must be some parameter's preset key, since the looked-up
                // pointer is used unchecked; a difference whose key is not in the order has no
                // effect.
                const auto it = delta.find(key);
                p.entries.emplace_back(
                    key, it != delta.end() ? it->second
                                           : find_param(preset_key_parameter(key))->default_value);
            }
            out.push_back(std::move(p));
        }
        // Has no entries, so choosing it leaves the values as they are.
        out.push_back({"Custom", {}});
        return out;
    }();
    return presets;
}

std::string preset_key_parameter(std::string_view key) {
    for (const auto& p : parameter_table()) {
        // Many parameters have an empty preset key; without the first test an empty key would
        // match the first of those.
        if (!p.preset_key.empty() && p.preset_key == key) return p.name;
    }
    return {};
}

void apply_preset(ParameterModel& m, const std::function<void()>& basic_handover) {
    const std::string name = m.text("preset");
    const Preset* preset = nullptr;
    for (const auto& p : PRESETS()) {
        // A name that is no preset leaves the pointer null, and the values then stay untouched.
        if (p.name == name) preset = &p;
    }
    if (preset && !preset->entries.empty()) {
        // These are ordinary writes, so the percentages a preset brings replace any saved before
        // an auto-fit. The behaviours and audio modes arrive as codes, which leaves the shown
        // labels behind until the refresh that follows.
        for (const auto& [key, value] : preset->entries) m.set(preset_key_parameter(key), value);
        _refresh_option_labels(m);
    }
    // Runs for "Custom" and unknown names too, and last, so that it finds the preset's values and
    // labels in place.
    if (basic_handover) basic_handover();
}

}  // namespace brelvik::core
