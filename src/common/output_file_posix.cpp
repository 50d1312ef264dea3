#include "common/output_file.h"

std::FILE* OutputFile::open_native(const std::string& path, bool exclusive) {
    // "e": not inherited by the commands the program starts; "x": fails when the file exists.
    return std::fopen(path.c_str(), exclusive ? "wbxe" : "wbe");
}

std::FILE* open_for_append(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "abe");
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rbe");
}
