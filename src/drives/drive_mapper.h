#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "drives/drive_vault.h"

// What the drive tab asks of Windows, one call each, so the window stays a thin layer over
// them and the Windows tests can run them under Wine.

// Looks a stored password up by its key ("{path}|{user}"); nullopt when none is stored.
using PasswordLookup = std::function<std::optional<std::string>(const std::string& key)>;

// The password a mapping uses: the stored one when it is there and not empty, else the
// profile's own (empty once the profile has been added), else empty.
std::string mapping_password(const DriveProfile& profile, const PasswordLookup& lookup);

// Connects the profile's share to "{letter}:" with its user name and the password above, both
// passed as texts (empty ones as empty strings), flags 0. A refusal's message is Windows' own
// description of it with the error code.
Status map_profile(const DriveProfile& profile, const PasswordLookup& lookup);

// One network drive that is connected now.
struct LiveConnection {
    std::string root;    // "Z:\"
    std::string remote;  // "\\server\share", as Windows gives it
};

// Every logical drive that is a network connection, in Windows' (alphabetical) order; local
// drives are left out.
Result<std::vector<LiveConnection>> live_connections();

// The live list's line for a connection: "• Z:\ -> \\server\share".
std::string live_connection_line(const LiveConnection& connection);

// The current user's Run key and the argument a start through it carries, so that the start at
// logon maps the saved profiles.
inline constexpr std::string_view RUN_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view AUTOSTART_ARGUMENT = "--autostart";

// Names the folder a logon start works in: Windows starts Run entries in its own folder
// (normally %WINDIR%\System32), where no vault, log or reports folder of the user's is.
inline constexpr std::string_view FOLDER_ARGUMENT = "--folder";

// The Run value's data: the program's path in double quotes, the start-up argument, then
// --folder and `folder` (quoted as the command line needs it).
std::string startup_command(const std::string& program_path, const std::string& folder);
// Sets the Run value `name` to startup_command(program_path, folder), replacing earlier data.
Status register_startup(const std::string& name, const std::string& program_path,
                        const std::string& folder);
// The folder a start is to work in: the value after --folder among `args` (the arguments after
// the program's name); nullopt when none is named.
std::optional<std::string> startup_folder(const std::vector<std::string>& args);
// Removes the Run value `name`; one that is not there is no failure.
Status unregister_startup(const std::string& name);
