#include <windows.h>
// windows.h first
#include <knownfolders.h>
#include <shlobj.h>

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

Result<std::optional<std::string>> menu_start_files_folder() {
    PWSTR local = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
    if (FAILED(result)) {
        CoTaskMemFree(local);
        return Failure{"cannot find the user's local application data folder: " +
                           windows_error_text(static_cast<DWORD>(result)),
                       static_cast<long>(result)};
    }
    std::filesystem::path folder(local);
    CoTaskMemFree(local);
    return std::optional<std::string>(path_utf8(folder / L"Norvane"));
}

namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

bool inside(const std::filesystem::path& folder, const std::filesystem::path& tree) {
    if (tree.empty()) return false;
    std::error_code error;
    const auto relative = std::filesystem::weakly_canonical(folder, error)
                              .lexically_relative(std::filesystem::weakly_canonical(tree, error));
    return !error && !relative.empty() && *relative.begin() != L"..";
}

}  // namespace

bool is_system_folder(const std::filesystem::path& folder) {
    for (const auto& id : {FOLDERID_Windows, FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86})
        if (inside(folder, known_folder(id))) return true;
    return false;
}
