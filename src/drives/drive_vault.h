#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform.h"
#include "common/result.h"

// One saved share profile. A field is absent only for a profile read from a vault file that
// lacked it (or held null there).
struct DriveProfile {
    std::optional<std::string> letter;
    std::optional<std::string> path;
    std::optional<std::string> user;
    std::string pass;  // transient: handed to the credential store, never written anywhere
};

// The key under which a profile's password is stored: "{path}|{user}", "None" for an absent
// field. Profiles with the same path and user share one password.
std::string credential_key(const DriveProfile& profile);

// The vault file's text: a JSON array of {"letter", "path", "user"} objects, indented by four
// spaces, null for absent fields, everything outside ASCII as \u escapes, `line_end` between
// lines and none after the closing bracket; "[]" when empty.
std::string vault_json(const std::vector<DriveProfile>& profiles,
                       std::string_view line_end = platform::line_end);

struct VaultLoad {
    std::vector<DriveProfile> profiles;
    // The file exists but not all of it was loaded (unreadable, not JSON, a byte-order mark,
    // not an array, or an element skipped): keep a copy before the next save replaces it.
    bool keep_before_saving = false;
};

// Reads the vault file. A missing file is an empty vault. A file that cannot be read or
// parsed leaves "load_config failed" with the reason in the diagnostic log; one that parses
// to something other than an array is an empty vault without a record. Elements that are not
// objects with text (or null) members are skipped, each with a record.
VaultLoad load_vault_file(const std::string& path);

// Writes the vault through a temporary file and a rename: a failed save leaves the old file
// as it was.
Status save_vault_file(const std::string& path, const std::vector<DriveProfile>& profiles);

// Copies a vault file that failed to load to "{path}.bad-YYYYMMDD_HHMMSS" (local time; "_2",
// "_3", ... when that name is taken) and gives the copy's path.
Result<std::string> keep_bad_vault_copy(const std::string& path,
                                        std::chrono::system_clock::time_point now);
