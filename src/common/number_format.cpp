#include "common/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

std::string shortest_decimal(double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? "NaN" : (value > 0 ? "Infinity" : "-Infinity");
    char buf[64];
    // Plain notation for everyday magnitudes, scientific only where plain would be very long.
    const double magnitude = std::fabs(value);
    const auto format = magnitude != 0.0 && (magnitude >= 1e16 || magnitude < 1e-4)
                            ? std::chars_format::scientific
                            : std::chars_format::fixed;
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, format);
    std::string text(buf, ec == std::errc() ? end : buf);
    if (format == std::chars_format::fixed && text.find('.') == std::string::npos) text += ".0";
    return text;
}

std::string fixed_decimal(double value, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return buf;
}
