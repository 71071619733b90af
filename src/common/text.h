// Small text helpers shared by every module. Text is UTF-8 in std::string throughout.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelvik::text {

// Removes white space (space, tab, CR, LF, VT, FF) at both ends.
std::string trim(std::string_view s);

// ASCII lower case; other bytes are kept.
std::string to_lower(std::string_view s);

// The whole text read as a decimal number (optional sign, digits, point, exponent, inf, nan);
// nothing when any character is left over or nothing reads.
std::optional<double> parse_double(std::string_view s);

// Same for a whole number in decimal, with an optional sign.
std::optional<long long> parse_int(std::string_view s);

// A time given by a person, in seconds: "75.5", "1:15.5" (m:ss) or "1:01:15" (h:mm:ss), with a
// fraction only in the last field and no field after the first above 59. Nothing for anything
// else (signs, exponents, empty fields).
std::optional<double> parse_clock(std::string_view s);

// Replaces every occurrence of `from` by `to`.
std::string replace_all(std::string s, std::string_view from, std::string_view to);

}  // namespace brelvik::text
