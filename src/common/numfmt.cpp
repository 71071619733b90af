/*
 * Formats finite numbers through std::to_chars or std::to_string, neither of which a locale
 * changes, while the floating-point functions spell out NaN and the infinities before the shared
 * buffer helper is reached.
 */
#include "numfmt.h"

#include <array>
#include <charconv>
#include <cmath>

namespace brelvik::fmt {
namespace {

template <typename... Args>
std::string to_chars_string(Args... args) {
    // The largest double has 309 digits before the point, so 512 characters leave room for about
    // 200 decimals; a longer result gives an empty string, not a shortened one.
    std::array<char, 512> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), args...);
    if (res.ec != std::errc{}) return {};
    return std::string(buf.data(), res.ptr);
}

}  // namespace

std::string fixed(double v, int decimals) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    return to_chars_string(v, std::chars_format::fixed, decimals);
}

std::string general(double v, int digits) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    return to_chars_string(v, std::chars_format::general, digits);
}

std::string zero_padded(long long v, int width) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    std::string sign = v < 0 ? "-" : "";
    // The sign counts towards `width`: -5 at width 3 has one digit and one sign, so pad is 1 and
    // the text is "-05".
    int pad = width - static_cast<int>(digits.size() + sign.size());
    return sign + (pad > 0 ? std::string(static_cast<size_t>(pad), '0') : std::string()) + digits;
}

std::string shortest(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
    return to_chars_string(v);
}

std::string shortest_real(double v) {
    std::string s = shortest(v);
    // 100000.0 arrives as "1e+05" and stays so; the finite test keeps ".0" off "inf" and "nan".
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace brelvik::fmt
