#include <windows.h>

#include <winnetwk.h>  // builds on windows.h

#include "common/os_error.h"
#include "common/text.h"
#include "console/child_process.h"
#include "drives/windows_shares.h"

namespace windows_shares {
namespace {

// The text of a network (NERR_) message from netmsg.dll, else the system's text for the code.
std::string network_message_text(DWORD code) {
    if (HMODULE netmsg = LoadLibraryExW(L"netmsg.dll", nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        wchar_t* text = nullptr;
        const DWORD n =
            FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           netmsg, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        const std::string message =
            n > 0 && text ? rstrip(narrow_utf16(std::wstring(text, n))) : std::string();
        if (text) LocalFree(text);
        FreeLibrary(netmsg);
        if (!message.empty()) return message;
    }
    return windows_error_text(code);
}

Failure windows_failure(const std::string& what, DWORD code) {
    return Failure{what + ": " + windows_error_text(code) + " (error " + std::to_string(code) + ")",
                   static_cast<long>(code)};
}

// An open key under HKEY_CURRENT_USER, closed when it goes.
class UserKey {
  public:
    ~UserKey() {
        if (key_) RegCloseKey(key_);
    }
    static Result<UserKey> open(const std::string& path, bool create) {
        UserKey k;
        const std::wstring wide = widen_utf8(path);
        const LSTATUS rc =
            create ? RegCreateKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE | KEY_QUERY_VALUE, nullptr, &k.key_, nullptr)
                   : RegOpenKeyExW(HKEY_CURRENT_USER, wide.c_str(), 0,
                                   KEY_SET_VALUE | KEY_QUERY_VALUE, &k.key_);
        if (rc != ERROR_SUCCESS)
            return windows_failure("opening HKEY_CURRENT_USER\\" + path, static_cast<DWORD>(rc));
        return k;
    }
    UserKey(UserKey&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    UserKey(const UserKey&) = delete;
    UserKey& operator=(const UserKey&) = delete;
    UserKey& operator=(UserKey&&) = delete;
    HKEY get() const { return key_; }

  private:
    UserKey() = default;
    HKEY key_ = nullptr;
};

// ERROR_EXTENDED_ERROR: the network provider's own error, with its text and name. Its code is
// often a NERR_ one, whose text lives in netmsg.dll rather than the system's table.
Failure extended_network_error() {
    DWORD code = 0;
    wchar_t text[512] = {};
    wchar_t provider[256] = {};
    if (WNetGetLastErrorW(&code, text, 512, provider, 256) != NO_ERROR)
        return Failure{"the network provider refused (its reason could not be read)",
                       static_cast<long>(ERROR_EXTENDED_ERROR)};
    std::string message = rstrip(narrow_utf16(text));
    if (message.empty()) message = network_message_text(code);
    std::string reason = message + " (error " + std::to_string(code);
    if (provider[0]) reason += ", " + narrow_utf16(provider);
    reason += ")";
    return Failure{reason, static_cast<long>(code)};
}

}  // namespace

Status add_connection(const std::string& local, const std::string& remote,
                      const std::optional<std::string>& user,
                      const std::optional<std::string>& password) {
    std::wstring wide_local = widen_utf8(local), wide_remote = widen_utf8(remote);
    const std::wstring wide_user = user ? widen_utf8(*user) : std::wstring();
    const std::wstring wide_password = password ? widen_utf8(*password) : std::wstring();
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = wide_local.data();
    resource.lpRemoteName = wide_remote.data();
    const DWORD rc = WNetAddConnection2W(&resource, password ? wide_password.c_str() : nullptr,
                                         user ? wide_user.c_str() : nullptr, 0);
    // The refusal in Windows' own words: it is what the technician is shown.
    if (rc == ERROR_EXTENDED_ERROR) return extended_network_error();
    if (rc != NO_ERROR)
        return Failure{windows_error_text(rc) + " (error " + std::to_string(rc) + ")",
                       static_cast<long>(rc)};
    return {};
}

Result<std::string> connection_of(const std::string& local) {
    std::wstring remote(1024, L'\0');
    DWORD length = static_cast<DWORD>(remote.size());
    const DWORD rc = WNetGetConnectionW(widen_utf8(local).c_str(), remote.data(), &length);
    if (rc != NO_ERROR) return windows_failure("WNetGetConnection " + local, rc);
    remote.resize(wcslen(remote.c_str()));
    return narrow_utf16(remote);
}

Result<std::vector<std::string>> logical_drives() {
    wchar_t buffer[512] = {};
    const DWORD n = GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (n == 0 || n > std::size(buffer))
        return windows_failure("GetLogicalDriveStrings", GetLastError());
    std::vector<std::string> roots;
    for (const wchar_t* root = buffer; *root; root += wcslen(root) + 1)
        roots.push_back(narrow_utf16(root));
    return roots;
}

Status set_user_value(const std::string& key, const std::string& name, const std::string& value) {
    auto opened = UserKey::open(key, true);
    if (!opened) return opened.failure();
    const std::wstring data = widen_utf8(value);
    const LSTATUS rc = RegSetValueExW(opened->get(), widen_utf8(name).c_str(), 0, REG_SZ,
                                      reinterpret_cast<const BYTE*>(data.c_str()),
                                      static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return windows_failure("writing " + name, static_cast<DWORD>(rc));
    return {};
}

Result<std::optional<std::string>> user_value(const std::string& key, const std::string& name) {
    auto opened = UserKey::open(key, false);
    if (!opened) {
        if (opened.error_code() == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
        return opened.failure();
    }
    const std::wstring wide_name = widen_utf8(name);
    DWORD type = 0, size = 0;
    LSTATUS rc = RegQueryValueExW(opened->get(), wide_name.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::string>();
    if (rc != ERROR_SUCCESS) return windows_failure("reading " + name, static_cast<DWORD>(rc));
    if (type != REG_SZ) return Failure{"reading " + name + ": not a text value"};
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    rc = RegQueryValueExW(opened->get(), wide_name.c_str(), nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc != ERROR_SUCCESS) return windows_failure("reading " + name, static_cast<DWORD>(rc));
    data.resize(wcslen(data.c_str()));
    return std::optional<std::string>(narrow_utf16(data));
}

Status delete_user_value(const std::string& key, const std::string& name) {
    auto opened = UserKey::open(key, false);
    if (!opened) {
        if (opened.error_code() == ERROR_FILE_NOT_FOUND) return {};
        return opened.failure();
    }
    const LSTATUS rc = RegDeleteValueW(opened->get(), widen_utf8(name).c_str());
    if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
        return windows_failure("removing " + name, static_cast<DWORD>(rc));
    return {};
}

Status disconnect_all(const CommandRun& run) {
    auto ran = run({"net", "use", "*", "/delete", "/yes"});
    if (!ran) return ran.failure();
    return {};
}

}  // namespace windows_shares
