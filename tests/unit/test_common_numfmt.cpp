/*
 * Checks how numbers are written as text and how clock times are read from it. The fixed, general
 * and shortest forms are compared with literal texts and, in part, with printf. As printf follows
 * the process locale, that comparison needs the C locale in force, which the German test puts back
 * at its end.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <optional>
#include <utility>

#include "common/numfmt.h"
#include "common/text.h"

using namespace brelvik;

struct FormatCase {
    double value;
    const char* fixed3;
    const char* g6;
    const char* g2;
    const char* fixed1;
};

TEST(NumFmt, forms_used_in_command_and_log_lines) {
    // 99.5 to two digits is a tie between 99 and 100 and goes to 100, which %g then writes as
    // 1e+02 because the exponent reaches the precision. 1.5625 is an exact tie too and becomes
    // 1.562.
    const FormatCase cases[] = {
        {1.0, "1.000", "1", "1", "1.0"},
        {2.5, "2.500", "2.5", "2.5", "2.5"},
        {1.25, "1.250", "1.25", "1.2", "1.2"},   // exact tie goes to the even digit
        {12.5, "12.500", "12.5", "12", "12.5"},  // tie to even in %.2g
        {10.0, "10.000", "10", "10", "10.0"},
        {100.0, "100.000", "100", "1e+02", "100.0"},
        {99.5, "99.500", "99.5", "1e+02", "99.5"},
        {1.5625, "1.562", "1.5625", "1.6", "1.6"},
        {0.0004, "0.000", "0.0004", "0.0004", "0.0"},
        {2.2 / 2.0, "1.100", "1.1", "1.1", "1.1"},
        {60.35, "60.350", "60.35", "60", "60.4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmt::fixed(c.value, 3), c.fixed3) << c.value;
        EXPECT_EQ(fmt::general(c.value, 6), c.g6) << c.value;
        EXPECT_EQ(fmt::general(c.value, 2), c.g2) << c.value;
        EXPECT_EQ(fmt::fixed(c.value, 1), c.fixed1) << c.value;
    }
}

TEST(NumFmt, agrees_with_printf_in_the_c_locale) {
    // 2.675 is stored slightly below its decimal form, so two places give 2.67, not 2.68. 1e21 has
    // 22 digits before the point in fixed form, for which the buffer has room.
    const double values[] = {0.1, 0.35, 2.675, 1e-7, 123456.789, 0.125, 7.0 / 3.0, 1e21};
    char buf[128];
    for (double v : values) {
        std::snprintf(buf, sizeof buf, "%.3f", v);
        EXPECT_EQ(fmt::fixed(v, 3), buf);
        std::snprintf(buf, sizeof buf, "%.6g", v);
        EXPECT_EQ(fmt::general(v, 6), buf);
        std::snprintf(buf, sizeof buf, "%.2g", v);
        EXPECT_EQ(fmt::general(v, 2), buf);
        std::snprintf(buf, sizeof buf, "%.2f", v);
        EXPECT_EQ(fmt::fixed(v, 2), buf);
    }
}

TEST(NumFmt, zero_padding) {
    EXPECT_EQ(fmt::zero_padded(7, 5), "00007");
    EXPECT_EQ(fmt::zero_padded(123456, 5), "123456");
    EXPECT_EQ(fmt::zero_padded(0, 5), "00000");
}

TEST(NumFmt, shortest_round_trips) {
    EXPECT_EQ(fmt::shortest(0.35), "0.35");
    EXPECT_EQ(fmt::shortest_real(0.35), "0.35");
    // A whole number gets .0 here, so that it still reads as a real.
    EXPECT_EQ(fmt::shortest_real(2.0), "2.0");
    // This sum is not the double 0.3 and needs 17 digits to read back as itself.
    EXPECT_EQ(fmt::shortest(0.1 + 0.2), "0.30000000000000004");
}

TEST(NumFmt, ignores_a_german_process_locale) {
    const char* set = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ASSERT_NE(set, nullptr) << "the de_DE.UTF-8 locale must be installed";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", 1.5);
    EXPECT_STREQ(buf, "1,500");  // what the locale does to printf
    EXPECT_EQ(fmt::fixed(1.5, 3), "1.500");
    EXPECT_EQ(fmt::general(2.5, 6), "2.5");
    EXPECT_EQ(fmt::general(1.25, 2), "1.2");
    EXPECT_EQ(fmt::fixed(42.5, 1), "42.5");
    EXPECT_EQ(fmt::fixed(11.87, 2), "11.87");
    EXPECT_EQ(fmt::shortest_real(0.35), "0.35");
    std::setlocale(LC_ALL, "C");
}

TEST(ParseClock, seconds_minutes_and_hours_with_a_fraction_at_the_end) {
    // Only the last part may carry a fraction, and parts after a colon stay below 60: 1:60 is
    // refused while a lone 125 is fine. 1:01:15 is 3600 + 60 + 15 = 3675.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"75.5", 75.5}, {"1:15.5", 75.5}, {"1:01:15", 3675.0}, {"0:00:00.04", 0.04}, {"125", 125.0},
        {"1:60", {}},   {"1:5:", {}},     {"-3", {}},          {"1e2", {}},          {"1.5:10", {}},
        {"", {}},       {"1:2:3:4", {}},  {"1::2", {}},        {" 5", {}},
    };
    for (const auto& [given, expected] : cases)
        EXPECT_EQ(text::parse_clock(given), expected) << given;
}
