#include "drives/drive_vault.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "common/diagnostic_log.h"
#include "common/input_file.h"
#include "common/json_writer.h"
#include "common/output_file.h"
#include "common/text.h"
#include "common/time_format.h"

namespace {

std::string json_or_null(const std::optional<std::string>& value) {
    return value ? json_quote(*value) : "null";
}

// A member of a vault object: text, or absent when missing or null. Anything else refuses the
// element.
bool read_member(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

std::string credential_key(const DriveProfile& profile) {
    return profile.path.value_or("None") + "|" + profile.user.value_or("None");
}

std::string vault_json(const std::vector<DriveProfile>& profiles, std::string_view line_end) {
    if (profiles.empty()) return "[]";
    const std::string nl(line_end);
    std::string out = "[" + nl;
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        const DriveProfile& p = profiles[i];
        out += "    {" + nl;
        out += "        \"letter\": " + json_or_null(p.letter) + "," + nl;
        out += "        \"path\": " + json_or_null(p.path) + "," + nl;
        out += "        \"user\": " + json_or_null(p.user) + nl;
        out += i + 1 < profiles.size() ? "    }," + nl : "    }" + nl;
    }
    return out + "]";
}

namespace {

// What an element of the file is, said without writing it out again: an element nested
// hundreds of thousands deep would take the writer's recursion past the stack.
std::string element_kind(const nlohmann::json& element) {
    if (element.is_object()) {
        std::string keys;
        for (const auto& [key, value] : element.items()) {
            if (keys.size() > 160) {
                keys += ", ...";
                break;
            }
            keys += (keys.empty() ? "" : ", ") + display_text(key) + " (" + value.type_name() + ")";
        }
        return keys.empty() ? "an empty object" : "an object of " + keys;
    }
    if (element.is_array()) return "a list";
    if (element.is_string()) return "a text";
    if (element.is_number()) return "a number";
    if (element.is_boolean()) return element.get<bool>() ? "true" : "false";
    return "null";
}

}  // namespace

VaultLoad load_vault_file(const std::string& path) {
    VaultLoad load;
    std::error_code ec;
    if (!std::filesystem::exists(utf8_path(path), ec) && !ec) return load;
    std::string text;
    try {
        text = read_whole_file(path).value();
        if (text.rfind("\xEF\xBB\xBF", 0) == 0)
            throw NorvaneError("'" + path + "' begins with a byte-order mark");
        const auto parsed = nlohmann::json::parse(text);
        if (!parsed.is_array()) {
            load.keep_before_saving = true;
            return load;
        }
        for (std::size_t i = 0; i < parsed.size(); ++i) {
            const auto& element = parsed[i];
            DriveProfile profile;
            if (element.is_object() && read_member(element, "letter", profile.letter) &&
                read_member(element, "path", profile.path) &&
                read_member(element, "user", profile.user)) {
                load.profiles.push_back(std::move(profile));
            } else {
                // The next save would drop it for good: keep the file as it was first.
                load.keep_before_saving = true;
                diag_log().error(
                    "load_config skipped an element",
                    "element " + std::to_string(i + 1) +
                        " is not an object with text members: " + element_kind(element));
            }
        }
    } catch (...) {
        diag_log().error("load_config failed");
        load.profiles.clear();
        load.keep_before_saving = true;
    }
    return load;
}

Status save_vault_file(const std::string& path, const std::vector<DriveProfile>& profiles) {
    return replace_file(path, vault_json(profiles), NewFileAccess::Personal);
}

Result<std::string> keep_bad_vault_copy(const std::string& path,
                                        std::chrono::system_clock::time_point now) {
    const std::string stamp = format_time(now, "%Y%m%d_%H%M%S", false);
    auto content = read_whole_file(path);
    if (!content) return content.failure();
    // Made private, then given the vault's own permissions: a copy of the vault is no more
    // readable than the vault.
    auto copy = OutputFile::create_numbered(path + ".bad-" + stamp, "", NewFileAccess::Personal);
    if (!copy) return copy.failure();
    Status written = copy->write(*content);
    if (written) written = copy->close();
    if (!written) return written.failure();
    std::error_code ec;
    const auto vault_permissions = std::filesystem::status(utf8_path(path), ec).permissions();
    if (!ec)
        std::filesystem::permissions(utf8_path(copy->path()), vault_permissions,
                                     std::filesystem::perm_options::replace, ec);
    if (ec)
        diag_log().warning("the copy '" + copy->path() +
                           "' keeps private permissions, not the vault's: " + ec.message());
    return copy->path();
}
