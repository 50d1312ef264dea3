#include <windows.h>

#include <wincred.h>  // builds on windows.h

#include "app/credential_store.h"
#include "app/diagnostic_log.h"

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

[[noreturn]] void fail(const char* call) {
    throw NorvaneError(std::string(call) + " failed with error " + std::to_string(GetLastError()));
}

}  // namespace

OsCredentialCalls& os_credential_calls() {
    static OsCredentialCalls calls{
        [](const std::string& target, const std::string& username, const std::string& blob) {
            std::wstring wide_target = widen(target), wide_user = widen(username);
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
        [](const std::string& target) -> std::string {
            PCREDENTIALW credential = nullptr;
            if (!CredReadW(widen(target).c_str(), CRED_TYPE_GENERIC, 0, &credential))
                fail("CredRead");
            std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob),
                             credential->CredentialBlobSize);
            CredFree(credential);
            return blob;
        },
        [](const std::string& target) {
            if (!CredDeleteW(widen(target).c_str(), CRED_TYPE_GENERIC, 0)) fail("CredDelete");
        }};
    return calls;
}
