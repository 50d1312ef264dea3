#include "startup/working_folder.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <thread>

#include "common/program_path.h"
#include "common/text.h"
#include "drives/drive_mapper.h"

WorkingFolderChoice choose_working_folder(const std::optional<std::string>& named,
                                          const StartFolder& start,
                                          const std::string& user_folder) {
    if (named) return {named, {}};
    if (start.program_folder) return {user_folder, {}};  // the Start menu's ordinary start
    if (start.system_folder)
        return {user_folder, "Started in the system folder '" + start.path +
                                 "': the program's files go to '" + user_folder + "'."};
    if (!start.writable)
        return {user_folder, "Started in '" + start.path +
                                 "', where no file can be made: the program's files go to '" +
                                 user_folder + "'."};
    return {};
}

bool folder_writable(const std::filesystem::path& folder) {
    std::random_device random;
    const std::filesystem::path probe =
        folder / (".norvane-write-check-" + std::to_string(random()));
    std::error_code error;
    {
        std::ofstream file(probe, std::ios::binary | std::ios::out);
        if (!file) return false;
    }
    std::filesystem::remove(probe, error);
    return true;
}

Result<WorkingFolderChoice> chosen_working_folder(const std::vector<std::string>& args) {
    const auto named = startup_folder(args);
    if (named) return choose_working_folder(named, {}, {});
    auto user_folder = menu_start_files_folder();
    if (!user_folder) return user_folder.failure();
    if (!*user_folder) return WorkingFolderChoice{};
    const auto program = running_program_path();
    if (!program) return program.failure();
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    if (error)
        return Failure{"cannot find the folder the program was started in: " + error.message(),
                       error.value()};
    StartFolder start;
    start.path = path_utf8(here);
    start.program_folder =
        std::filesystem::equivalent(here, utf8_path(*program).parent_path(), error);
    if (error)
        return Failure{
            "cannot compare the working folder with the program's folder: " + error.message(),
            error.value()};
    start.system_folder = is_system_folder(here);
    // The probe file is made only where it decides something.
    if (!start.program_folder && !start.system_folder) start.writable = folder_writable(here);
    return choose_working_folder(std::nullopt, start, **user_folder);
}

std::filesystem::path folder_volume(const std::filesystem::path& folder) {
    const std::wstring text = folder.wstring();
    if (text.starts_with(L"\\\\") || text.starts_with(L"//")) {
        // \\server\share: the first two names.
        std::size_t end = text.find_first_of(L"\\/", 2);
        if (end != std::wstring::npos) end = text.find_first_of(L"\\/", end + 1);
        return std::filesystem::path(text.substr(0, end));
    }
    return folder.root_path();
}

std::vector<std::string> wait_for_folder_volume(
    const std::string& folder, std::chrono::milliseconds limit, std::chrono::milliseconds step,
    const std::function<bool(const std::filesystem::path&)>& exists) {
    const auto there = [&](const std::filesystem::path& p) {
        if (exists) return exists(p);
        std::error_code error;
        return std::filesystem::exists(p, error);
    };
    const std::filesystem::path volume = folder_volume(utf8_path(folder));
    if (volume.empty() || there(volume)) return {};
    const std::string where = path_utf8(volume);
    const std::string seconds = std::to_string(limit.count() / 1000);
    std::string waiting = "Waiting up to ";
    waiting.append(seconds).append(" s for '").append(where).append("', where the folder '");
    waiting.append(folder).append("' is: it is not connected yet.");
    std::vector<std::string> lines{waiting};
    const auto start = std::chrono::steady_clock::now();
    for (auto waited = std::chrono::milliseconds(0); waited < limit;) {
        std::this_thread::sleep_for(step);
        waited = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        if (there(volume)) {
            std::string came = "'";
            came.append(where).append("' is there after ");
            came.append(std::to_string((waited.count() + 999) / 1000)).append(" s.");
            lines.push_back(came);
            return lines;
        }
    }
    std::string never = "'";
    never.append(where).append("' did not appear within ").append(seconds).append(" s.");
    lines.push_back(never);
    return lines;
}

Status enter_working_folder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(utf8_path(folder), error);
    if (!error) std::filesystem::current_path(utf8_path(folder), error);
    if (error) return Failure{error.message(), error.value()};
    return {};
}
