#include "common/console_text.h"

bool write_stream_text(std::FILE* stream, std::string_view utf8) {
    if (const auto written = write_to_console(stream, utf8)) return *written;
    return std::fwrite(utf8.data(), 1, utf8.size(), stream) == utf8.size() &&
           std::fflush(stream) == 0;
}
