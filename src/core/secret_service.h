#pragma once

#include <optional>
#include <string>

// Passwords in the desktop's Secret Service (GNOME Keyring, KWallet), keyed by service and
// user name. Every call gives up after `timeout_ms`, so a keyring waiting for an unlock prompt
// that nobody answers cannot hold the caller.
namespace secret_service {

inline constexpr int DEFAULT_TIMEOUT_MS = 5000;

// Each throws NorvaneError with the store's message when the store refuses or cannot be
// reached; a password that is not there is nullopt or false.
void store(const std::string& service, const std::string& username, const std::string& password,
           int timeout_ms = DEFAULT_TIMEOUT_MS);
std::optional<std::string> lookup(const std::string& service, const std::string& username,
                                  int timeout_ms = DEFAULT_TIMEOUT_MS);
bool remove(const std::string& service, const std::string& username,
            int timeout_ms = DEFAULT_TIMEOUT_MS);

}  // namespace secret_service
