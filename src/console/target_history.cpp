#include "console/target_history.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/constants.h"
#include "common/json_writer.h"
#include "common/text.h"

std::vector<std::string> load_history_file(const std::string& path) {
    const std::vector<std::string> fallback{std::string(DEFAULT_TARGET)};
    std::ifstream in(utf8_path(path), std::ios::binary);
    if (!in) return fallback;
    std::stringstream content;
    content << in.rdbuf();
    const auto parsed = nlohmann::json::parse(content.str(), nullptr, false);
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
    return write_file_atomically(path, json_string_array(history));
}
