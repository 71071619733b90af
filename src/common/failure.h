// Why something the user asked for does not happen, in a form each front end puts into words
// through its own catalogue: a message key with its fields. The core never words it itself.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brelvik {

struct Failure {
    std::string key;  // the message's catalogue key; empty: nothing failed
    std::vector<std::pair<std::string, std::string>> fields;

    explicit operator bool() const { return !key.empty(); }
};

}  // namespace brelvik
