/*
 * Takes parameter values as text, checks them and writes them to the model.
 * set_parameter_from_text looks up the name, reads the text by the parameter's kind and writes it;
 * when it refuses a text it fills in the error and leaves the model as it was. Limits are a
 * separate step: settable_range_problem tells whether a value lies in the accepted range, but the
 * setter does not ask it, so a caller that wants the limits kept must call both.
 */
#include "settable.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/numfmt.h"
#include "common/text.h"

namespace brelvik::core {

const std::vector<std::string>& settable_parameters() {
    // Built from the table on the first call and kept for the rest of the run, so the returned
    // reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& p : parameter_table()) {
            if (p.settable) out.push_back(p.name);
        }
        return out;
    }();
    return names;
}

namespace {

// An audio bitrate the encoder takes: "8k" to "1024k".
bool is_bitrate(const std::string& v) {
    // The length is tested first, so that back() and end() - 1 are valid. It also leaves at most
    // five digits before the "k", all checked, so stoi can neither fail nor overflow: "160k" gives
    // 160, while "99999k" converts and is then refused by the range. A capital "K" is refused.
    if (v.size() < 2 || v.size() > 6 || v.back() != 'k' ||
        !std::all_of(v.begin(), v.end() - 1, [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int kbits = std::stoi(v.substr(0, v.size() - 1));
    return kbits >= 8 && kbits <= 1024;
}

}  // namespace

// The wording is made to follow "must be" in the messages below. It is empty for an unknown name
// and for a text parameter that has neither codes nor a rule of its own.
std::string settable_range_text(const std::string& name) {
    const ParamInfo* info = find_param(name);
    if (!info) return {};
    switch (info->kind) {
        case ParamKind::Integer:
        case ParamKind::Real: {
            const SpinRange r = info->accepted;
            return "from " + fmt::shortest(r.from) + " to " + fmt::shortest(r.to);
        }
        case ParamKind::Boolean:
            return "true or false";
        case ParamKind::Text:
            break;
    }
    if (is_track_choice(name)) return "auto or a track number from 1";
    if (name == "ab") return "a bitrate from 8k to 1024k, such as 160k";
    if (info->codes.size() == 2) return info->codes[0] + " or " + info->codes[1];
    std::string list;
    for (const auto& c : info->codes) list += (list.empty() ? "" : ", ") + c;
    return list;
}

// An empty result means no objection, not that the value can be set: unknown names, booleans and
// texts with codes pass here and are left to set_parameter_from_text. The message quotes the value
// untrimmed, as it was given.
std::string settable_range_problem(const std::string& name, const std::string& value) {
    const ParamInfo* info = find_param(name);
    if (!info) return {};
    const std::string v = text::trim(value);
    bool ok = true;
    if (info->kind == ParamKind::Integer || info->kind == ParamKind::Real) {
        const auto n = text::parse_double(v);
        const SpinRange r = info->accepted;
        // Both ends of the range are allowed. Text that is no number fails, and so would a NaN, as
        // its comparisons are false.
        ok = n && *n >= r.from && *n <= r.to;
    } else if (name == "ab") {
        ok = is_bitrate(v);
    } else if (is_track_choice(name)) {
        ok = track_number(v).has_value();
    }
    if (ok) return {};
    return "the value of " + name + " must be " + settable_range_text(name) + " (\"" + value +
           "\")";
}

namespace {

// A text parameter: a track choice, one of its codes (in any letter case), or any text that is
// not empty.
bool set_text_from_text(ParameterModel& m, const ParamInfo& info, const std::string& value,
                        std::string& error) {
    const std::string& name = info.name;
    const std::string v = text::trim(value);
    if (is_track_choice(name)) {
        const std::optional<int> track = track_number(v);
        if (!track) {
            error = "the value of " + name + " must be " + settable_range_text(name) + " (\"" +
                    value + "\")";
            return false;
        }
        // Stored in one spelling, so "AUTO" is written as "auto".
        m.set_text(name, *track == 0 ? "auto" : std::to_string(*track));
        return true;
    }
    const std::vector<std::string>& allowed = info.codes;
    if (!allowed.empty()) {
        for (const auto& a : allowed) {
            // Both sides are lowered for the comparison, but the table's own spelling is what gets
            // stored.
            if (text::to_lower(a) == text::to_lower(v)) {
                m.set_text(name, a);
                return true;
            }
        }
        std::string list;
        for (const auto& a : allowed) list += (list.empty() ? "" : ", ") + a;
        error = "the value of " + name + " must be one of " + list + " (\"" + value + "\")";
        return false;
    }
    // Blanks alone count as empty, yet the text is stored untrimmed below, so blanks around a real
    // value are kept.
    if (v.empty()) {
        error = "the value of " + name + " must not be empty";
        return false;
    }
    m.set_text(name, value);
    return true;
}

}  // namespace

bool set_parameter_from_text(ParameterModel& m, const std::string& name, const std::string& value,
                             std::string& error) {
    const auto& names = settable_parameters();
    // A parameter that exists but is not settable is reported as unknown too. The names come from
    // the parameter table, which is why the result of find_param is used below without a null
    // test.
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        error = "unknown parameter \"" + name + "\"";
        return false;
    }
    const ParamInfo* info = find_param(name);
    const std::string v = text::trim(value);
    switch (info->kind) {
        case ParamKind::Integer:
        case ParamKind::Real: {
            const auto n = text::parse_double(v);
            // Infinity and NaN are refused because integer() could not truncate them to a whole
            // number.
            if (!n || !std::isfinite(*n)) {
                error = "the value of " + name + " must be a number (\"" + value + "\")";
                return false;
            }
            m.set_number(name, *n);
            return true;
        }
        case ParamKind::Boolean: {
            const std::string b = text::to_lower(v);
            if (b == "true" || b == "1" || b == "yes" || b == "on") {
                m.set_bool(name, true);
            } else if (b == "false" || b == "0" || b == "no" || b == "off") {
                m.set_bool(name, false);
            } else {
                error = "the value of " + name + " must be true or false (\"" + value + "\")";
                return false;
            }
            return true;
        }
        case ParamKind::Text:
            break;
    }
    return set_text_from_text(m, *info, value, error);
}

}  // namespace brelvik::core
