#pragma once

#include <string>
#include <string_view>
#include <variant>

// How the agent reads a request: the bytes of one receive, one JSON object with "cmd".
inline constexpr std::size_t AGENT_REQUEST_LIMIT = 8192;  // the server's one receive

// A request the server answers: its command, upper-cased ("PING" for anything unreadable).
struct AgentCommand {
    std::string name;
};
// A request of the wrong shape (a JSON value that is no object, or a "cmd" that is no text):
// no reply, the connection closed; `reason` goes to the diagnostic log.
struct MalformedRequest {
    std::string reason;
};
using AgentRequest = std::variant<AgentCommand, MalformedRequest>;

// Reads the bytes of the server's first receive: UTF-8 with undecodable bytes dropped, then
// JSON. Text that is no JSON, or an object without "cmd", is "PING".
AgentRequest parse_agent_request(std::string_view bytes);
