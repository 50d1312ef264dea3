#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

// JSON text in the program's one written form: ", " between items, ": " after keys, every
// character outside ASCII as a \u escape of its UTF-16 code units.
std::string json_quote(std::string_view utf8);
std::string json_string_array(const std::vector<std::string>& items);
// Any value in that form, on one line: members in their order, whole numbers in plain digits,
// fractions in the shortest form that reads back (always with a digit after the point).
std::string json_text(const nlohmann::ordered_json& value);

// A value as the output log prints maps and lists: {'key': 'text', 'n': 45.0, 'ok': True,
// 'none': None, 'list': [1, 2]}; texts in single quotes (double quotes when the text holds a
// single quote and no double quote), characters shown as they are.
std::string log_text(const nlohmann::ordered_json& value);
