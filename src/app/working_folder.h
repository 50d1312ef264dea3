#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// The folder the program keeps its files in (vault, log, reports, telemetry): the one a logon
// start names after --folder; when started from the desktop's menu, whose working folder is
// the program's own (not writable for users under Program Files), the user's own folder for
// it; otherwise nothing: the program stays in the folder it was started in.
Result<std::optional<std::string>> chosen_working_folder(const std::vector<std::string>& args);

// Makes `folder` (and any missing parents) and works in it from now on.
Status enter_working_folder(const std::string& folder);
