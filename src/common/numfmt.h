// Locale-independent number formatting for command lines, log lines, file names and files.
// printf obeys the process locale (Qt sets it from the environment, so "%.3f" can print "1,500");
// these helpers always use "." and round exactly as printf does in the C locale.
#pragma once

#include <string>

namespace brelvik::fmt {

// printf("%.*f", decimals, v): fixed notation, correctly rounded, ties to even on the exact value.
std::string fixed(double v, int decimals);

// printf("%.*g", digits, v): shortest of fixed and exponent form, trailing zeros dropped.
std::string general(double v, int digits);

// printf("%0*d", width, v): zero-filled on the left to at least `width` digits.
std::string zero_padded(long long v, int width);

// Shortest decimal text that reads back as the same double (as Python's repr of a float,
// but without a trailing ".0" for whole numbers: 0.35 -> "0.35", 2.0 -> "2").
std::string shortest(double v);

// Shortest text that reads back as the same double, always with a decimal point or exponent
// (2.0 -> "2.0", 0.1 -> "0.1"): how real numbers are shown in the window's fields.
std::string shortest_real(double v);

}  // namespace brelvik::fmt
