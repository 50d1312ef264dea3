#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/output_file.h"
#include "common/text.h"
#include "drives/drive_mapper.h"
#include "drives/gvfs_shares.h"

using namespace std::chrono_literals;

namespace {

// A server that does not answer gets this long (SMB's own time-outs are shorter).
constexpr auto MOUNT_LIMIT = 60s;
constexpr auto UNMOUNT_LIMIT = 20s;

// The profile's letter as the live list labels a share: "Z:". A profile whose letter no share
// could take (so it never mapped) labels nothing, nor does a letter that labels a share listed
// before (a letter holds one share, as mapping makes sure).
std::string label_for(const std::string& remote, const std::vector<DriveProfile>& profiles,
                      const std::vector<LiveConnection>& listed) {
    for (const DriveProfile& profile : profiles) {
        if (!profile.path || !valid_drive_letter(profile.letter) ||
            !same_share(*profile.path, remote))
            continue;
        const std::string label = *profile.letter + ":";
        if (std::none_of(listed.begin(), listed.end(),
                         [&](const LiveConnection& c) { return c.root == label; }))
            return label;
    }
    return {};
}

Result<std::vector<gvfs_shares::MountedShare>> mounted_now() {
    if (Status ready = gvfs_shares::available(); !ready) return ready.failure();
    return gvfs_shares::mounted_shares();
}

// $XDG_CONFIG_HOME/autostart, else ~/.config/autostart (a relative XDG_CONFIG_HOME is ignored,
// as the XDG base directory rules say).
Result<std::filesystem::path> autostart_folder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::filesystem::path(config) / "autostart";
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0')
        return Failure{"neither XDG_CONFIG_HOME nor HOME is set, so there is no autostart folder"};
    return std::filesystem::path(home) / ".config" / "autostart";
}

Result<std::filesystem::path> autostart_file(const std::string& name) {
    auto folder = autostart_folder();
    if (!folder) return folder.failure();
    return *folder / (ascii_lower(name) + ".desktop");
}

}  // namespace

Status map_profile(const DriveProfile& profile, const PasswordLookup& lookup,
                   const std::vector<DriveProfile>& vault) {
    const std::string path = profile.path.value_or("");
    if (Status letter = letter_refusal(profile, {}, {}); !letter) return letter;
    const auto uri = gvfs_shares::smb_uri(path);
    if (!uri) return Failure{"'" + path + "' names no share; a share's path is \\\\server\\share"};
    if (Status ready = gvfs_shares::available(); !ready) return ready;
    auto shares = gvfs_shares::mounted_shares();
    if (!shares) return shares.failure();
    std::vector<std::string> connected;
    for (const auto& share : *shares) connected.push_back(gvfs_shares::unc_path(share.uri));
    if (Status letter = letter_refusal(profile, connected, vault); !letter) return letter;
    return gvfs_shares::mount(*uri, profile.user.value_or(""), mapping_password(profile, lookup),
                              MOUNT_LIMIT);
}

Result<std::vector<LiveConnection>> live_connections(const std::vector<DriveProfile>& profiles) {
    auto shares = mounted_now();
    if (!shares) return shares.failure();
    std::vector<LiveConnection> connections;
    for (const auto& share : *shares) {
        const std::string remote = gvfs_shares::unc_path(share.uri);
        connections.push_back({label_for(remote, profiles, connections), remote, share.local_path});
    }
    // By letter, as Windows lists its drives; the shares no profile names keep their order after.
    std::stable_sort(connections.begin(), connections.end(),
                     [](const LiveConnection& a, const LiveConnection& b) {
                         if (a.root.empty() != b.root.empty()) return b.root.empty();
                         return a.root < b.root;
                     });
    return connections;
}

Result<std::vector<LiveConnection>> others_to_clear(const std::vector<std::string>& made) {
    auto shares = mounted_now();
    if (!shares) return shares.failure();
    std::vector<LiveConnection> others;
    for (const auto& share : *shares) {
        const std::string remote = gvfs_shares::unc_path(share.uri);
        if (!names_share(made, remote)) others.push_back({{}, remote, share.local_path});
    }
    return others;
}

std::vector<std::string> clear_connections(const std::vector<std::string>& made, bool with_others) {
    auto shares = mounted_now();
    if (!shares) return {shares.error()};
    std::vector<std::string> failures;
    for (const auto& share : *shares) {
        const std::string remote = gvfs_shares::unc_path(share.uri);
        if (!with_others && !names_share(made, remote)) continue;
        if (Status gone = gvfs_shares::unmount(share.uri, UNMOUNT_LIMIT); !gone)
            failures.push_back(remote + ": " + gone.error());
    }
    return failures;
}

const std::string_view STARTUP_QUESTION = "Enable automatic mapping when you log in?";

Status register_startup(const std::string& name, const std::string& program_path,
                        const std::string& folder) {
    const auto entry = autostart_entry(name, program_path, folder);
    if (!entry)
        return Failure{
            "the program's path or the working folder holds a line break or another "
            "character an autostart entry cannot carry"};
    auto file = autostart_file(name);
    if (!file) return file.failure();
    std::error_code ec;
    const std::string autostart = file->parent_path().string();
    std::filesystem::create_directories(autostart, ec);
    if (ec) return Failure{"cannot create '" + autostart + "': " + ec.message(), ec.value()};
    return replace_file(file->string(), *entry, NewFileAccess::Shared);
}

Status unregister_startup(const std::string& name) {
    auto file = autostart_file(name);
    if (!file) return file.failure();
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    const std::string path = file->string();
    if (ec) return Failure{"cannot remove '" + path + "': " + ec.message(), ec.value()};
    return {};
}
