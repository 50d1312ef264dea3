#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/agent_request.h"
#include "common/result.h"
#include "discovery/host_record.h"

// The remote agent's replies and the client's side of the wire form.
inline constexpr int AGENT_PORT = 50050;
inline constexpr std::size_t AGENT_REPLY_LIMIT = 16384;  // the client's one receive
// The deepest nesting of a reply the client reads; the replies of the table go 3 deep.
inline constexpr std::size_t AGENT_REPLY_DEPTH = 32;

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

// The reply bytes the client received, parsed (undecodable bytes dropped first), or why they
// are not read: no JSON, or arrays and objects nested deeper than AGENT_REPLY_DEPTH.
Result<nlohmann::ordered_json> parse_agent_reply(std::string_view bytes);

// "2026-12-15T10:15:00.123456", the fraction left out when it is zero.
std::string agent_time_text(std::chrono::system_clock::time_point when);
