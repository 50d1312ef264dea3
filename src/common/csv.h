#pragma once

#include <string>
#include <string_view>
#include <vector>

// One CSV field: bare, or in double quotes (inner quotes doubled) when it holds a comma, a
// quote, a CR or an LF.
std::string csv_field(std::string_view value);
// Text from another device (a name it announces) as a spreadsheet should show it: text that a
// spreadsheet would take for a formula (beginning with =, +, -, @, a tab or a CR) gets a
// leading apostrophe, which spreadsheets read as "this is text"; anything else stays.
std::string inert_cell(std::string_view device_text);
// The fields joined by commas, ending with CR LF.
std::string csv_row(const std::vector<std::string>& fields);
