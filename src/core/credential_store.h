#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/result.h"

// Passwords that no file of the program may hold, filed under (service, username): the
// Windows Credential Manager where it exists, else the fallback secret store (the desktop's
// Secret Service). Which one serves is fixed by the start-up capability flags. None of these
// raises. A password that is not there is an answer, not a failure; a store that fails leaves
// an ERROR record with its reason.
bool store_credential(const std::string& service, const std::string& username,
                      const std::string& password);
// The same, with the store's reason when it fails.
Status save_credential(const std::string& service, const std::string& username,
                       const std::string& password);
std::optional<std::string> get_credential(const std::string& service, const std::string& username);
bool delete_credential(const std::string& service, const std::string& username);

// Probes for start-up, each trying its store for real and answering false on any failure,
// writing nothing: the Windows Credential Manager, and the fallback store (the Secret Service).
bool probe_os_credential_store();
bool probe_fallback_store();

// The Credential Manager's target name: "Norvane:{service}:{username}", nothing escaped.
std::string credential_target_name(const std::string& service, const std::string& username);
// The password as the credential blob: UTF-16LE code units, no byte-order mark, no terminator.
std::string credential_blob(const std::string& password);
// A blob read back: UTF-16LE when well-formed, else UTF-8 with every undecodable byte dropped.
std::string decode_credential_blob(const std::string& blob);

// The Credential Manager calls, by target name. A credential that does not exist is an answer
// (nullopt, false); any other failure throws NorvaneError with the system's reason. Tests put
// stand-ins here to check what happens around a refusing store.
struct OsCredentialCalls {
    std::function<void(const std::string& target, const std::string& username,
                       const std::string& blob)>
        write;
    std::function<std::optional<std::string>(const std::string& target)> read;
    std::function<bool(const std::string& target)> remove;
};
OsCredentialCalls& os_credential_calls();
