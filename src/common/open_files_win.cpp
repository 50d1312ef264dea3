#include "common/open_files.h"

// Windows sets no per-process limit on sockets that a server could reach (handles run into
// the millions), so there is nothing to raise.
std::string raise_open_file_limit() {
    return {};
}

std::optional<long> open_file_room() {
    return std::nullopt;
}
