#pragma once

#include <string>
#include <string_view>
#include <vector>

// One CSV field: bare, or in double quotes (inner quotes doubled) when it holds a comma, a
// quote, a CR or an LF.
std::string csv_field(std::string_view value);
// The fields joined by commas, ending with CR LF.
std::string csv_row(const std::vector<std::string>& fields);
