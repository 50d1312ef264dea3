#include "console/target_history.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "common/input_file.h"
#include "common/json_writer.h"
#include "common/output_file.h"
#include "common/text.h"
#include "core/constants.h"

std::vector<std::string> load_history_file(const std::string& path) {
    const std::vector<std::string> fallback{std::string(DEFAULT_TARGET)};
    const auto content = read_whole_file(path);
    if (!content) return fallback;
    const auto parsed = nlohmann::json::parse(*content, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return fallback;
    std::vector<std::string> history;
    for (const auto& item : parsed)
        if (item.is_string()) history.push_back(item.get<std::string>());
    return history;
}

bool add_to_history(std::vector<std::string>& history, const std::string& target) {
    if (target.empty() || std::find(history.begin(), history.end(), target) != history.end())
        return false;
    history.insert(history.begin(), target);
    if (history.size() > HISTORY_LIMIT) history.resize(HISTORY_LIMIT);
    return true;
}

Status save_history_file(const std::string& path, const std::vector<std::string>& history) {
    return replace_file(path, json_string_array(history), NewFileAccess::Personal);
}
