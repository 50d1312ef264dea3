#pragma once

#include <string>

// A path of the build machine as Windows programs under Wine see it: Wine maps "/" to Z:.
inline std::string windows_path(const std::string& unix_path) {
    std::string out = "Z:";
    for (char c : unix_path) out += c == '/' ? '\\' : c;
    return out;
}
