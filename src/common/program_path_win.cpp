#include <windows.h>

#include <filesystem>
#include <system_error>

#include "common/os_error.h"
#include "common/program_path.h"
#include "common/text.h"

Result<std::string> running_program_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 8; ++attempt) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            const DWORD code = GetLastError();
            return Failure{"cannot find the program's own path: " + windows_error_text(code),
                           static_cast<long>(code)};
        }
        if (n < path.size()) {
            path.resize(n);
            std::error_code error;
            const std::filesystem::path resolved = std::filesystem::canonical(path, error);
            if (error)
                return Failure{"cannot resolve the program's path " + narrow_utf16(path) + ": " +
                                   error.message(),
                               error.value()};
            return path_utf8(resolved);
        }
        path.resize(path.size() * 2);
    }
    return Failure{"cannot find the program's own path: it is too long"};
}
