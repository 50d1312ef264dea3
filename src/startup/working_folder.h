#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

// The folder the program keeps its files in (vault, log, reports, telemetry), and a line for
// the output log when the user should know why.
struct WorkingFolderChoice {
    std::optional<std::string> folder;  // empty: the program stays where it was started
    std::string notice;
};

// What the folder the program was started in is.
struct StartFolder {
    std::string path;
    bool program_folder = false;  // the program's own (a start from the Start menu)
    bool system_folder = false;   // is_system_folder (C:\Windows\System32 of a task)
    bool writable = false;        // a file can be made there
};

// The one a logon start names after --folder; else, when started in the program's own folder,
// a system folder or one the user cannot write in, `user_folder` (the user's own folder for
// it); otherwise the folder it was started in.
WorkingFolderChoice choose_working_folder(const std::optional<std::string>& named,
                                          const StartFolder& start, const std::string& user_folder);

// The same for this start: the arguments, the working folder as found, the user's folder.
Result<WorkingFolderChoice> chosen_working_folder(const std::vector<std::string>& args);

// Whether a file can be made in `folder` (made and removed again at once).
bool folder_writable(const std::filesystem::path& folder);

// The share or drive `folder` lives on: \\server\share for a network path, C:\ for a drive
// letter, / on Linux.
std::filesystem::path folder_volume(const std::filesystem::path& folder);

// A logon start may come before Windows has connected the network drive or share its folder is
// on. Waits, looking every `step`, until `folder`'s volume is there or `limit` has passed: the
// lines to show (none when it was there at once).
std::vector<std::string> wait_for_folder_volume(
    const std::string& folder, std::chrono::milliseconds limit,
    std::chrono::milliseconds step = std::chrono::milliseconds(500),
    const std::function<bool(const std::filesystem::path&)>& exists = {});

// How long a logon start waits for its folder's network drive.
inline constexpr std::chrono::seconds FOLDER_VOLUME_WAIT{60};

// Makes `folder` (and any missing parents) and works in it from now on.
Status enter_working_folder(const std::string& folder);
