#include "common/program_path.h"

#include <filesystem>
#include <system_error>

Result<std::string> running_program_path() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return Failure{"cannot find the program's own path: " + error.message(), error.value()};
    return path.string();
}

Result<std::optional<std::string>> menu_start_files_folder() {
    return std::optional<std::string>();
}
