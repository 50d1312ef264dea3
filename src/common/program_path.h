#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

// The absolute path of the running program's executable with symbolic links resolved, as the
// system records it: right even when the program was started by a bare name found on the
// search path, which the first command-line argument would not locate.
Result<std::string> running_program_path();

// The folder where a program started from the desktop's menu keeps its files, a folder of the
// user's own: on Windows %LOCALAPPDATA%\Norvane, on Linux $XDG_DATA_HOME/norvane (else
// ~/.local/share/norvane). A menu start is told by the working folder: the program's own (the
// Start menu does so on Windows; the desktop entry's Path key on Linux).
Result<std::optional<std::string>> menu_start_files_folder();

// Whether `folder` is one of the system's own folders, or inside one, where a program must not
// leave its files even when it may write there (started elevated): on Windows the Windows
// folder and the Program Files folders; on Linux "/" itself and the system's trees (/usr, /etc,
// /bin, /sbin, /lib, /boot, /proc, /sys, /dev, /run).
bool is_system_folder(const std::filesystem::path& folder);
