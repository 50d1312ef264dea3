#include "common/console_text.h"

std::optional<bool> write_to_console(std::FILE*, std::string_view) {
    return std::nullopt;
}

void route_standard_streams_as_text() {}
