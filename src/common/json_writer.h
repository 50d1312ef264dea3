#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// JSON text in the program's one written form: ", " between items, ": " after keys, every
// character outside ASCII as a \u escape of its UTF-16 code units.
std::string json_quote(std::string_view utf8);
std::string json_string_array(const std::vector<std::string>& items);

// Writes `content` to `path` through a temporary file in the same folder and a rename, so a
// crash never leaves a half-written file. On failure the old file is as it was.
Status write_file_atomically(const std::string& path, const std::string& content);
