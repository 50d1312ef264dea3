#pragma once

#include <string>
#include <string_view>
#include <vector>

// Quotes one argument so that CommandLineToArgvW (and the C runtime's own parser) gives it
// back unchanged.
std::string quote_windows_argument(std::string_view arg);

// A command line of the program and its arguments, each quoted as needed.
std::string windows_command_line(const std::vector<std::string>& argv);
