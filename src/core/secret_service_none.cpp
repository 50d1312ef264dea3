#include "common/diagnostic_log.h"
#include "core/credential_store.h"
#include "core/secret_service.h"

// Windows keeps passwords in the Credential Manager; there is no Secret Service to fall back on.
namespace secret_service {

void store(const std::string&, const std::string&, const std::string&, int) {
    throw NorvaneError("no Secret Service on this system");
}
std::optional<std::string> lookup(const std::string&, const std::string&, int) {
    return std::nullopt;
}
bool remove(const std::string&, const std::string&, int) {
    return false;
}

}  // namespace secret_service

bool probe_fallback_store() {
    return false;
}
