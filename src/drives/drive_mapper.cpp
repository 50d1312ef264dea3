#include "drives/drive_mapper.h"

#include "console/windows_command_line.h"
#include "drives/windows_shares.h"

std::string mapping_password(const DriveProfile& profile, const PasswordLookup& lookup) {
    if (lookup) {
        std::optional<std::string> stored = lookup(credential_key(profile));
        if (stored && !stored->empty()) return *stored;
    }
    return profile.pass;
}

Status map_profile(const DriveProfile& profile, const PasswordLookup& lookup) {
    const std::string local = profile.letter.value_or("") + ":";
    return windows_shares::add_connection(local, profile.path.value_or(""),
                                          profile.user.value_or(""),
                                          mapping_password(profile, lookup));
}

Result<std::vector<LiveConnection>> live_connections() {
    auto roots = windows_shares::logical_drives();
    if (!roots) return roots.failure();
    std::vector<LiveConnection> connections;
    for (const std::string& root : *roots) {
        std::string local = root;
        if (!local.empty() && local.back() == '\\') local.pop_back();
        auto remote = windows_shares::connection_of(local);
        if (remote) connections.push_back({root, *remote});
    }
    return connections;
}

std::string live_connection_line(const LiveConnection& connection) {
    return "\u2022 " + connection.root + " -> " + connection.remote;
}

std::string startup_command(const std::string& program_path, const std::string& folder) {
    std::string command = "\"" + program_path + "\" ";
    command += AUTOSTART_ARGUMENT;
    command += ' ';
    command += FOLDER_ARGUMENT;
    command += ' ';
    command += quote_windows_argument(folder);
    return command;
}

Status register_startup(const std::string& name, const std::string& program_path,
                        const std::string& folder) {
    return windows_shares::set_user_value(std::string(RUN_KEY), name,
                                          startup_command(program_path, folder));
}

std::optional<std::string> startup_folder(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == FOLDER_ARGUMENT && !args[i + 1].empty()) return args[i + 1];
    return std::nullopt;
}

Status unregister_startup(const std::string& name) {
    return windows_shares::delete_user_value(std::string(RUN_KEY), name);
}
