#pragma once

#include <string>

// A path of the build machine as the Windows program sees it: under Wine, "/" is drive Z:.
// A path that is already a Windows one stays as it is.
inline std::string windows_path(const std::string& path) {
    if (path.empty() || path[0] != '/') return path;
    std::string out = "Z:";
    for (char c : path) out += c == '/' ? '\\' : c;
    return out;
}
