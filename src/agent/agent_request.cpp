#include "agent/agent_request.h"

#include <nlohmann/json.hpp>

#include "common/text.h"

using nlohmann::ordered_json;

AgentRequest parse_agent_request(std::string_view bytes) {
    const ordered_json parsed =
        ordered_json::parse(drop_undecodable_utf8(bytes), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return AgentCommand{"PING"};
    if (!parsed.is_object())
        return MalformedRequest{"the request is a JSON " + std::string(parsed.type_name()) +
                                ", not an object"};
    const auto cmd = parsed.find("cmd");
    if (cmd == parsed.end()) return AgentCommand{"PING"};
    if (!cmd->is_string())
        return MalformedRequest{"\"cmd\" is a JSON " + std::string(cmd->type_name()) +
                                ", not a text"};
    std::string name = cmd->get<std::string>();
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return AgentCommand{name};
}
