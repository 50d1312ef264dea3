#include "drives/drive_mapper.h"

#include <algorithm>

#include "common/text.h"
#include "console/windows_command_line.h"

std::string mapping_password(const DriveProfile& profile, const PasswordLookup& lookup) {
    if (lookup) {
        std::optional<std::string> stored = lookup(credential_key(profile));
        if (stored && !stored->empty()) return *stored;
    }
    return profile.pass;
}

std::string live_connection_line(const LiveConnection& connection) {
    std::string line = "\u2022 ";
    if (!connection.root.empty()) line += connection.root + " -> ";
    line += connection.remote;
    if (!connection.folder.empty()) line += " (at " + connection.folder + ")";
    return line;
}

namespace {
std::string_view without_trailing_backslashes(std::string_view path) {
    while (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    return path;
}
}  // namespace

namespace {
// "\\server\share" of "\\server\share\folder"; a path that is no UNC path as it stands.
std::string_view share_part(std::string_view path) {
    path = without_trailing_backslashes(path);
    if (path.substr(0, 2) != "\\\\") return path;
    const std::size_t server_end = path.find('\\', 2);
    if (server_end == std::string_view::npos) return path;
    const std::size_t share_end = path.find('\\', server_end + 1);
    return share_end == std::string_view::npos ? path : path.substr(0, share_end);
}
}  // namespace

bool same_share(std::string_view a, std::string_view b) {
    return ascii_lower(share_part(a)) == ascii_lower(share_part(b));
}

bool valid_drive_letter(const std::optional<std::string>& letter) {
    return letter && letter->size() == 1 && (*letter)[0] >= 'A' && (*letter)[0] <= 'Z';
}

Status letter_refusal(const DriveProfile& profile, const std::vector<std::string>& connected,
                      const std::vector<DriveProfile>& vault) {
    if (!valid_drive_letter(profile.letter))
        return Failure{std::string(DEVICE_NAME_INVALID), 1200};
    const std::string own = profile.path.value_or("");
    for (const std::string& share : connected) {
        if (same_share(share, own)) continue;
        for (const DriveProfile& other : vault)
            if (other.letter == profile.letter && other.path && same_share(*other.path, share))
                return Failure{std::string(DEVICE_NAME_IN_USE), 85};
    }
    return {};
}

bool names_share(const std::vector<std::string>& paths, std::string_view share) {
    return std::any_of(paths.begin(), paths.end(),
                       [share](const std::string& path) { return same_share(path, share); });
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

namespace {
// One argument of an Exec line: in double quotes with ", `, $ and \ escaped by a backslash, then
// every backslash doubled again as a string value needs it, and % doubled as a field code
// would otherwise begin there. Nullopt for a control character or text that is not UTF-8.
std::optional<std::string> exec_argument(std::string_view arg) {
    if (sanitize_utf8(arg) != arg) return std::nullopt;
    std::string quoted = "\"";
    for (char c : arg) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
        if (c == '\\') {
            quoted += "\\\\\\\\";
        } else if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}
}  // namespace

std::optional<std::string> autostart_entry(const std::string& app_name,
                                           const std::string& program_path,
                                           const std::string& folder) {
    const auto program = exec_argument(program_path);
    const auto place = exec_argument(folder);
    if (!program || !place) return std::nullopt;
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + app_name +
                        "\nComment=Maps the saved network shares at logon\nExec=";
    entry += *program;
    entry += ' ';
    entry += AUTOSTART_ARGUMENT;
    entry += ' ';
    entry += FOLDER_ARGUMENT;
    entry += ' ';
    entry += *place;
    entry += "\nIcon=norvane\nTerminal=false\n";
    return entry;
}

std::optional<std::string> startup_folder(const std::vector<std::string>& args) {
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == FOLDER_ARGUMENT && !args[i + 1].empty()) return args[i + 1];
    return std::nullopt;
}
