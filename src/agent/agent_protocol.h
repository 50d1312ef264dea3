#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "discovery/host_record.h"

// The remote agent's wire protocol: one JSON request, one JSON reply per TCP connection.
inline constexpr int AGENT_PORT = 50050;
inline constexpr std::size_t AGENT_REQUEST_LIMIT = 8192;  // the server's one receive
inline constexpr std::size_t AGENT_REPLY_LIMIT = 16384;   // the client's one receive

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

// What the replies report, read when a request asks for it.
struct AgentFacts {
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<std::string()> platform;  // "Linux-6.1.0-13-amd64-x86_64-with-glibc2.36"
    std::function<double()> cpu_percent;    // load since the previous reading
    std::function<double()> memory_percent;
    std::function<std::vector<ArpEntry>()> arp_table;
    static AgentFacts real();
};

// The reply to `command`, as JSON text in the wire form: PING, SYSINFO, ARP, or the ERR reply.
std::string agent_reply(const std::string& command, const AgentFacts& facts);

// The request the client sends: {"cmd": "..."}.
std::string agent_request_text(const std::string& command);

// The reply bytes the client received, parsed (undecodable bytes dropped first); nullopt when
// they are no JSON.
std::optional<nlohmann::ordered_json> parse_agent_reply(std::string_view bytes);

// "2026-12-15T10:15:00.123456", the fraction left out when it is zero.
std::string agent_time_text(std::chrono::system_clock::time_point when);
