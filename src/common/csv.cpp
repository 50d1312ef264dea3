#include "common/csv.h"

std::string csv_field(std::string_view value) {
    if (value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string csv_row(const std::vector<std::string>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) row += ',';
        row += csv_field(fields[i]);
    }
    return row + "\r\n";
}

std::string inert_cell(std::string_view device_text) {
    if (!device_text.empty() &&
        std::string_view("=+-@\t\r").find(device_text.front()) != std::string_view::npos)
        return std::string(1, '\'').append(device_text);
    return std::string(device_text);
}
