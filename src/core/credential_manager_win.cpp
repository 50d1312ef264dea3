#include <windows.h>

#include <wincred.h>  // builds on windows.h

#include "core/credential_store.h"
#include "common/diagnostic_log.h"
#include "common/os_error.h"
#include "common/text.h"

// The four calls the store needs, looked up in the library that holds them.
bool probe_os_credential_store() {
    HMODULE advapi = LoadLibraryW(L"advapi32.dll");
    if (!advapi) return false;
    for (const char* name : {"CredWriteW", "CredReadW", "CredDeleteW", "CredFree"})
        if (!GetProcAddress(advapi, name)) return false;
    return true;
}

namespace {

[[noreturn]] void fail(const char* call) {
    const DWORD code = GetLastError();
    throw NorvaneError(std::string(call) + " failed with error " + std::to_string(code) + ": " +
                       windows_error_text(code));
}

}  // namespace

OsCredentialCalls& os_credential_calls() {
    static OsCredentialCalls calls{
        [](const std::string& target, const std::string& username, const std::string& blob) {
            std::wstring wide_target = widen_utf8(target), wide_user = widen_utf8(username);
            CREDENTIALW credential{};
            credential.Type = CRED_TYPE_GENERIC;
            credential.TargetName = wide_target.data();
            credential.UserName = wide_user.data();
            credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
            credential.CredentialBlob = reinterpret_cast<LPBYTE>(const_cast<char*>(blob.data()));
            // Kept for later logons on this machine: saved profiles are mapped with it next time.
            credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
            if (!CredWriteW(&credential, 0)) fail("CredWrite");
        },
        [](const std::string& target) -> std::optional<std::string> {
            PCREDENTIALW credential = nullptr;
            if (!CredReadW(widen_utf8(target).c_str(), CRED_TYPE_GENERIC, 0, &credential)) {
                if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
                fail("CredRead");
            }
            std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                             credential->CredentialBlobSize);
            CredFree(credential);
            return blob;
        },
        [](const std::string& target) {
            if (CredDeleteW(widen_utf8(target).c_str(), CRED_TYPE_GENERIC, 0)) return true;
            if (GetLastError() == ERROR_NOT_FOUND) return false;
            fail("CredDelete");
        }};
    return calls;
}
