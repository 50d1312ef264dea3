#include "app/working_folder.h"

#include <filesystem>
#include <system_error>

#include "common/program_path.h"
#include "common/text.h"
#include "drives/drive_mapper.h"

Result<std::optional<std::string>> chosen_working_folder(const std::vector<std::string>& args) {
    if (auto named = startup_folder(args)) return named;
    auto menu_folder = menu_start_files_folder();
    if (!menu_folder || !*menu_folder) return menu_folder;
    const auto program = running_program_path();
    if (!program) return program.failure();
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    const bool in_program_folder =
        !error && std::filesystem::equivalent(here, utf8_path(*program).parent_path(), error);
    if (error)
        return Failure{
            "cannot compare the working folder with the program's folder: " + error.message(),
            error.value()};
    if (in_program_folder) return menu_folder;
    return std::optional<std::string>();
}

Status enter_working_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(utf8_path(folder), error);
    if (!error) std::filesystem::current_path(utf8_path(folder), error);
    if (error) return Failure{error.message(), error.value()};
    return {};
}
