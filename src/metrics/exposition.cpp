/*
 * Builds a metrics page by appending to one string: `family` writes the two header lines and
 * `sample` one line per value. Nothing checks that a sample belongs to the family started last, so
 * the order of calls is the caller's to keep.
 */
#include "metrics/exposition.h"

#include <charconv>
#include <cmath>

namespace {

// `quote` is true for label values, which stand between double quotes, and false for help texts,
// where a double quote stays as it is.
void append_escaped(std::string& out, std::string_view text, bool quote) {
    for (const char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '"' && quote)
            out += "\\\"";
        else
            out += c;
    }
}

}  // namespace

std::string exposition_label_value(std::string_view value) {
    std::string out;
    append_escaped(out, value, true);
    return out;
}

std::string exposition_number(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    char buffer[32];
    // Whole numbers in plain digits while a double holds them exactly (memory in bytes, times).
    if (value == std::trunc(value) && std::fabs(value) < 9007199254740992.0) {
        // Below 2^53 the cast cannot overflow. A value of 1000000 gives "1000000" here, where the
        // last branch would give "1e+06"; 0.25 and 1e16 go to that branch.
        const auto whole =
            std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
        return std::string(buffer, whole.ptr);
    }
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

void Exposition::family(std::string_view name, std::string_view type, std::string_view help) {
    text_ += "# HELP ";
    text_ += name;
    text_ += ' ';
    append_escaped(text_, help, false);
    text_ += "\n# TYPE ";
    text_ += name;
    text_ += ' ';
    text_ += type;
    text_ += '\n';
}

void Exposition::sample(std::string_view name, const Labels& labels, double value) {
    text_ += name;
    // Without labels the braces are left out altogether.
    if (!labels.empty()) {
        text_ += '{';
        bool first = true;
        for (const auto& [label, label_value] : labels) {
            if (!first) text_ += ',';
            first = false;
            text_ += label;
            text_ += "=\"";
            append_escaped(text_, label_value, true);
            text_ += '"';
        }
        text_ += '}';
    }
    text_ += ' ';
    text_ += exposition_number(value);
    text_ += '\n';
}
