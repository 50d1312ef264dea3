#pragma once

#include <string>
#include <vector>

// `norvane-cli expand RANGE` and `norvane-cli scan RANGE [options]`; both return the exit status.
int expand_command(const std::vector<std::string>& args);
int scan_command(const std::vector<std::string>& args);
