// The parameter model: every value the user sets in the window and the jobs read, observable so
// that each write shows at once in every bound widget. No widgets here; the window binds to it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "common/types.h"

namespace brelvik::core {

enum class ParamKind { Text, Integer, Real, Boolean };

// Integers and reals are both held as double: a real typed into an integer field is kept as
// typed and read truncated (35.7 reads 35).
using ParamValue = std::variant<std::string, double, bool>;

// A spin box's arrows run from `from` to `to` in steps of `step`; typed values are not limited.
struct SpinRange {
    double from = 0;
    double to = 0;
    double step = 1;
};

enum class ControlKind { Spin, Choice, Check, Entry, Slider, None };

// Everything the program knows about one parameter, in one place.
struct ParamInfo {
    std::string name;
    ParamKind kind;
    ParamValue default_value;
    ControlKind control = ControlKind::None;
    SpinRange range{};
    int width = 0;                     // characters; 0 for the control's usual width
    std::vector<std::string> choices;  // fixed choices of a drop-down (not the code drop-downs)
    // Settable by a front end (--set, the analysis file), with the values it accepts there:
    // the arrows' range widened to what the program itself writes, or the allowed codes.
    bool settable = false;
    SpinRange accepted{};
    std::vector<std::string> codes;
    std::string preset_key;   // its key in the presets ("" when no preset sets it)
    std::string help;         // catalogue key of what it changes, with its unit (the tooltip)
    bool remembered = false;  // kept in the settings file by the window, under its name
    bool plans = false;       // the plan (or the strip's view of it) depends on it
};

// Every parameter, settable ones in the order front ends list them.
const std::vector<ParamInfo>& parameter_table();
const ParamInfo* find_param(std::string_view name);

// The names of the parameters the plan depends on, in the table's order.
std::vector<std::string> planning_parameters();

// The four code parameters and their shown labels.
inline constexpr std::pair<const char*, const char*> CODE_LABELS[] = {
    {"behavior_m", "behavior_m_ui"},
    {"behavior_l", "behavior_l_ui"},
    {"audio_mid_mode", "audio_mid_mode_ui"},
    {"audio_low_mode", "audio_low_mode_ui"},
};

class ParameterModel {
  public:
    using Observer = std::function<void(const ParamValue&)>;

    // Every parameter at its default; each shown label holds the label of its default code.
    ParameterModel();

    const ParamValue& value(std::string_view name) const;
    std::string text(std::string_view name) const;
    long long integer(std::string_view name) const;  // truncated toward zero
    double real(std::string_view name) const;
    bool boolean(std::string_view name) const;

    // Writes a value and tells every observer of that name. Writing a shown label also sets its
    // code parameter to the label's code (the link runs that way only).
    void set(std::string_view name, ParamValue v);
    void set_text(std::string_view name, std::string v) { set(name, ParamValue(std::move(v))); }
    void set_number(std::string_view name, double v) { set(name, ParamValue(v)); }
    void set_bool(std::string_view name, bool v) { set(name, ParamValue(v)); }

    // The auto-fit's choice of "hi_top_pct" and "mid_top_pct", written so that the next fit
    // still starts from the values the user, a preset or the command line set, not from a
    // fit's. Observers hear of it like of any write.
    void set_fitted(double hi_pct, double mid_pct);
    // What the auto-fit starts from for "hi_top_pct" or "mid_top_pct": the value in force, or,
    // while it is one a fit wrote, the value that fit replaced.
    double fit_start(std::string_view name) const;

    // Tells `observer` of every write of the parameter (or of the marks, by "marks"); an unknown
    // name is refused (std::out_of_range), as by the setters.
    int subscribe(std::string_view name, Observer observer);
    void unsubscribe(int id);

    // The user's keep and cut marks on the recording, in the order they were made. They are not
    // a setting: they belong to the recording. Observers of "marks" hear of every change.
    const Marks& marks() const { return m_marks; }
    void set_marks(Marks marks);

    // Observers of a relabelling of the code drop-downs (their choices follow the language).
    int on_option_labels(std::function<void()> observer);
    void notify_option_labels();

  private:
    std::map<std::string, ParamValue, std::less<>> m_values;
    std::map<int, std::pair<std::string, Observer>> m_observers;
    std::map<int, std::function<void()>> m_label_observers;
    Marks m_marks;
    // The values the fit's writes replaced, by name, while those writes stand.
    std::map<std::string, double, std::less<>> m_before_fit;
    bool m_writing_fit = false;
    int m_next_id = 1;
};

// Code of a shown label: the labels of the current language and the codes themselves map to
// their code; any other text maps to "Speed".
std::string _opt_internal(std::string_view label);

// Label of a code in the current language.
std::string _opt_label(std::string_view code);

// The two audio-track choices ("loudness_track", "speech_track") hold "auto" or a track number.
bool is_track_choice(std::string_view name);

// The track a choice names: 0 for "auto" (any letter case), N for a whole number N from 1;
// nothing for anything else.
std::optional<int> track_number(std::string_view value);

// Choices of the behaviour drop-downs (Speed, Cut) and the audio drop-downs (Speed, Mute).
std::vector<std::string> behavior_choices();
std::vector<std::string> audio_choices();

// Sets each shown label to the label of its code in the current language (Mid behaviour, Low
// behaviour, Mid audio, Low audio) and tells the drop-downs to renew their choices.
void _refresh_option_labels(ParameterModel& m);

// One preset: its entries as (key, value) in the order they are applied.
struct Preset {
    std::string name;
    std::vector<std::pair<std::string, ParamValue>> entries;
};

// "CoD", "GTA", "EA FC", "Pure Cut", "Custom" (no entries).
const std::vector<Preset>& PRESETS();

// The parameter a preset key names ("window" -> "window_sec", "beh_m" -> "behavior_m", ...).
std::string preset_key_parameter(std::string_view key);

// Applies the preset named by `preset` (an unknown name has no entries), refreshes the code
// drop-downs when it had entries, and then hands over to the Basic mode, whatever the preset.
void apply_preset(ParameterModel& m, const std::function<void()>& basic_handover);

}  // namespace brelvik::core
