#pragma once

#include <string>

#include "common/result.h"

// The whole content of the file at `path` (UTF-8), read in binary. The failure carries the
// system's reason and its errno code: "cannot open 'a.json': No such file or directory".
Result<std::string> read_whole_file(const std::string& path);
