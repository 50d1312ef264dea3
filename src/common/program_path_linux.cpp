#include "common/program_path.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

Result<std::string> running_program_path() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return Failure{"cannot find the program's own path: " + error.message(), error.value()};
    return path.string();
}

// The user's data folder for it, as the XDG base directory rules name it (a relative
// XDG_DATA_HOME is to be ignored): $XDG_DATA_HOME/norvane, else ~/.local/share/norvane.
Result<std::optional<std::string>> menu_start_files_folder() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::optional<std::string>((std::filesystem::path(data) / "norvane").string());
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0')
        return Failure{
            "neither XDG_DATA_HOME nor HOME is set, so there is no folder of the "
            "user's own for the program's files"};
    return std::optional<std::string>(
        (std::filesystem::path(home) / ".local" / "share" / "norvane").string());
}

bool is_system_folder(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path place = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    if (place == "/") return true;
    const std::string top = (++place.begin())->string();  // the first name after "/"
    for (const char* tree : {"usr", "etc", "bin", "sbin", "lib", "lib32", "lib64", "libx32", "boot",
                             "proc", "sys", "dev", "run"})
        if (top == tree) return true;
    return false;
}
