#include "core/credential_store.h"
#include "common/diagnostic_log.h"

// No Credential Manager on this system: the calls refuse (start-up never enables them here).
bool probe_os_credential_store() {
    return false;
}

OsCredentialCalls& os_credential_calls() {
    static OsCredentialCalls calls{
        [](const std::string&, const std::string&, const std::string&) {
            throw NorvaneError("the Windows Credential Manager is not available on this system");
        },
        [](const std::string&) -> std::optional<std::string> {
            throw NorvaneError("the Windows Credential Manager is not available on this system");
        },
        [](const std::string&) -> bool {
            throw NorvaneError("the Windows Credential Manager is not available on this system");
        }};
    return calls;
}
