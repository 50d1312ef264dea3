#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "console/child_process.h"

// The Windows interfaces the drive tab stands on: network connections (WNet), the logical
// drives and the current user's registry. Each failure carries Windows' error code and its
// message text. Windows builds only.
namespace windows_shares {

// WNetAddConnection2 for a disk share: `local` "Z:", `remote` "\\server\share"; no user or
// password when absent; flags 0 (not remembered across logons). A refusal's message is
// Windows' description of it and its code: "The network is not present or not started.
// (error 1222)".
Status add_connection(const std::string& local, const std::string& remote,
                      const std::optional<std::string>& user,
                      const std::optional<std::string>& password);

// WNetGetConnection: the share that `local` ("Z:") is connected to.
Result<std::string> connection_of(const std::string& local);

// GetLogicalDriveStrings: the roots of every drive, "C:\" first.
Result<std::vector<std::string>> logical_drives();

// A REG_SZ value under HKEY_CURRENT_USER\{key}, created when missing.
Status set_user_value(const std::string& key, const std::string& name, const std::string& value);
// The REG_SZ value, or nullopt when the value (or its key) does not exist.
Result<std::optional<std::string>> user_value(const std::string& key, const std::string& name);
// Removes the value; removing one that does not exist is no failure.
Status delete_user_value(const std::string& key, const std::string& name);

// Runs "net use * /delete /yes" through `run` and waits for it: every network connection of the
// logged-on user goes. Its output and exit status are not looked at; the failure is only that
// it could not be run.
using CommandRun = std::function<Result<int>(const std::vector<std::string>&)>;
Status disconnect_all(const CommandRun& run = run_and_wait);

}  // namespace windows_shares
