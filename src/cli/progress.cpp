/*
 * Formats second counts as clock text for the progress line and the results.
 */
#include "progress.h"

#include "common/numfmt.h"
#include "common/text.h"

namespace brelvik::cli {

// Seconds as "m:ss", or "m:ss.d" with one decimal.
std::string minutes_text(double seconds, int decimals) {
    const long long scale = decimals > 0 ? 10 : 1;
    // Rounding comes before the split, so seconds never read 60: 59.96 with one decimal gives 600
    // tenths, hence 1:00.0.
    const long long units = static_cast<long long>(seconds * static_cast<double>(scale) + 0.5);
    const long long per_minute = 60 * scale;
    const double s = static_cast<double>(units % per_minute) / static_cast<double>(scale);
    return std::to_string(units / per_minute) + ":" + (s < 10 ? "0" : "") +
           fmt::fixed(s, decimals > 0 ? 1 : 0);
}

std::string clock_text(double seconds) {
    return minutes_text(seconds, 0);
}

}  // namespace brelvik::cli
