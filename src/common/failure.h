// Why something the user asked for does not happen, in a form each front end puts into words
// through its own catalogue: a message key with its fields. The core never words it itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brelvik {

struct Failure {
    std::string key;  // the message's catalogue key; empty: nothing failed
    std::vector<std::pair<std::string, std::string>> fields = {};
    // Fields whose value is itself a catalogue key (a setting's label), worded in the same
    // language as the message.
    std::vector<std::pair<std::string, std::string>> worded_fields = {};

    explicit operator bool() const { return !key.empty(); }

    // The value of a field; "" when the failure has none of that name.
    std::string field(const std::string& name) const {
        for (const auto& [n, value] : fields)
            if (n == name) return value;
        return {};
    }
};

// A file that could not be written, with the system's reason.
inline Failure cannot_write(std::string path, std::string reason) {
    return Failure{"err_unwritable", {{"path", std::move(path)}, {"reason", std::move(reason)}}};
}

// A failure in a tool's or the system's own words, which no catalogue holds.
inline Failure said(std::string text) {
    return Failure{"err_said", {{"text", std::move(text)}}};
}

}  // namespace brelvik
