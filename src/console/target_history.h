#pragma once

#include <string>
#include <vector>

#include "common/result.h"

inline constexpr std::size_t HISTORY_LIMIT = 10;

// The saved targets, newest first; the default target alone when the file is missing,
// unreadable, not JSON or not an array. Items that are not strings are skipped.
std::vector<std::string> load_history_file(const std::string& path);

// Puts `target` first and keeps the newest ten. False (and nothing changed) when the target
// is empty or already listed: a listed target keeps its place.
bool add_to_history(std::vector<std::string>& history, const std::string& target);

// Writes the list as one line of JSON; on failure the reason, and the old file unchanged.
Status save_history_file(const std::string& path, const std::vector<std::string>& history);
