/*
 * Trims, folds, parses and replaces text without consulting the locale. The parsers return nothing
 * unless the whole input is consumed, so a valid start followed by other characters is refused.
 * parse_clock checks the shape of each field first and then leaves its value to parse_double.
 */
#include "text.h"

#include <algorithm>
#include <charconv>

namespace brelvik::text {
namespace {
// std::isspace would depend on the locale and is undefined for negative char values, which UTF-8
// bytes can be.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
}  // namespace

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<double> parse_double(std::string_view s) {
    if (s.empty()) return std::nullopt;
    bool negative = false;
    // from_chars accepts "-" but not "+", so the sign is taken off here. A second sign must be
    // refused by hand, or "+-5" would read as -5.
    if (s.front() == '+' || s.front() == '-') {
        negative = s.front() == '-';
        s.remove_prefix(1);
        if (s.empty() || s.front() == '+' || s.front() == '-') return std::nullopt;
    }
    double v = 0.0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // A value out of range, such as "1e999", sets ec and gives nothing. So does "0x10", where
    // reading stops after the first 0.
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
    return negative ? -v : v;
}

std::optional<double> parse_clock(std::string_view s) {
    auto digits = [](std::string_view d) {
        return !d.empty() &&
               std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    double total = 0.0;
    int fields = 0;
    while (true) {
        const size_t colon = s.find(':');
        const std::string_view field = s.substr(0, colon);
        const bool last = colon == std::string_view::npos;
        const size_t point = field.find('.');
        const std::string_view whole = field.substr(0, point);
        // Demanding digits up to the point keeps out signs, exponents, "inf" and "nan", which
        // parse_double would take. An empty field fails too, so "1:" is refused on its second
        // round.
        if (!digits(whole) || ++fields > 3) return std::nullopt;
        if (point != std::string_view::npos && (!last || !digits(field.substr(point + 1))))
            return std::nullopt;
        const std::optional<double> value = parse_double(field);
        if (!value || (fields > 1 && *value >= 60.0)) return std::nullopt;
        // Each further field moves the total up by a factor of 60: "1:01:15" gives 1, then 61,
        // then 3675. The first field has no upper limit, so "90:00" is 5400.
        total = total * 60.0 + *value;
        if (last) return total;
        s.remove_prefix(colon + 1);
    }
}

std::optional<long long> parse_int(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    long long v = 0;
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc{} || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    // An empty `from` matches at every position, so the loop below would never end.
    if (from.empty()) return s;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        // Skipping the inserted text keeps it from being searched again: when LF becomes CRLF, the
        // new LF would otherwise match without end.
        pos += to.size();
    }
    return s;
}

}  // namespace brelvik::text
