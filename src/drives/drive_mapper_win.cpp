#include "drives/drive_mapper.h"
#include "drives/windows_shares.h"

// Windows itself refuses a letter it cannot give, in its own words.
Status map_profile(const DriveProfile& profile, const PasswordLookup& lookup,
                   const std::vector<DriveProfile>&) {
    const std::string local = profile.letter.value_or("") + ":";
    return windows_shares::add_connection(local, profile.path.value_or(""),
                                          profile.user.value_or(""),
                                          mapping_password(profile, lookup));
}

Result<std::vector<LiveConnection>> live_connections(const std::vector<DriveProfile>&) {
    auto roots = windows_shares::logical_drives();
    if (!roots) return roots.failure();
    std::vector<LiveConnection> connections;
    for (const std::string& root : *roots) {
        std::string local = root;
        if (!local.empty() && local.back() == '\\') local.pop_back();
        auto remote = windows_shares::connection_of(local);
        if (remote) connections.push_back({root, *remote, {}});
    }
    return connections;
}

Result<std::vector<LiveConnection>> others_to_clear(const std::vector<std::string>&) {
    return std::vector<LiveConnection>{};
}

std::vector<std::string> clear_connections(const std::vector<std::string>&, bool) {
    if (const Status cleared = windows_shares::disconnect_all(); !cleared) return {cleared.error()};
    return {};
}

const std::string_view STARTUP_QUESTION = "Enable automatic mapping when Windows starts?";

Status register_startup(const std::string& name, const std::string& program_path,
                        const std::string& folder) {
    return windows_shares::set_user_value(std::string(RUN_KEY), name,
                                          startup_command(program_path, folder));
}

Status unregister_startup(const std::string& name) {
    return windows_shares::delete_user_value(std::string(RUN_KEY), name);
}
