#include "agent/agent_protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "common/json_writer.h"
#include "common/platform_name.h"
#include "common/system_metrics.h"
#include "common/text.h"
#include "common/time_format.h"
#include "discovery/probes.h"

using nlohmann::ordered_json;

namespace {

// The deepest nesting of arrays and objects in JSON text (brackets inside strings not counted).
std::size_t json_nesting(std::string_view text) {
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

// One decimal, as the readings are reported.
double round_to_tenth(double value) {
    return std::round(value * 10.0) / 10.0;
}

}  // namespace

AgentFacts AgentFacts::real() {
    static CpuLoadMeter meter;  // one baseline shared by every handler
    return {[] { return std::chrono::system_clock::now(); }, [] { return platform_name(); },
            [] { return meter.percent(); }, [] { return memory_used_percent(); },
            [] { return arp_table_fallback(); }};
}

std::string agent_time_text(std::chrono::system_clock::time_point when) {
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(when.time_since_epoch()).count();
    long long seconds = micros / 1'000'000;
    long long fraction = micros % 1'000'000;
    if (fraction < 0) fraction += 1'000'000, --seconds;
    std::string text =
        format_time(std::chrono::system_clock::from_time_t(static_cast<std::time_t>(seconds)),
                    "%Y-%m-%dT%H:%M:%S", true);
    if (fraction) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%06lld", fraction);
        text += buf;
    }
    return text;
}

std::string agent_reply(const std::string& command, const AgentFacts& facts) {
    ordered_json reply;
    if (command == "PING") {
        reply["status"] = "OK";
        reply["time"] = agent_time_text(facts.now());
    } else if (command == "SYSINFO") {
        reply["status"] = "OK";
        reply["platform"] = facts.platform();
        reply["cpu"] = round_to_tenth(facts.cpu_percent());
        reply["mem"] = round_to_tenth(facts.memory_percent());
    } else if (command == "ARP") {
        reply["status"] = "OK";
        ordered_json entries = ordered_json::array();
        for (const ArpEntry& e : facts.arp_table()) {
            ordered_json entry;
            entry["ip"] = e.ip;
            entry["mac"] = e.mac ? ordered_json(*e.mac) : ordered_json(nullptr);
            entries.push_back(std::move(entry));
        }
        reply["arp"] = std::move(entries);
    } else {
        reply["status"] = "ERR";
        reply["error"] = "Unknown command";
    }
    return json_text(reply);
}

std::string agent_request_text(const std::string& command) {
    ordered_json request;
    request["cmd"] = command;
    return json_text(request);
}

Result<ordered_json> parse_agent_reply(std::string_view bytes) {
    const std::string text = drop_undecodable_utf8(bytes);
    // Printing and comparing a value go down it level by level: a reply nested thousands deep
    // would run a thread out of stack.
    if (const std::size_t depth = json_nesting(text); depth > AGENT_REPLY_DEPTH)
        return Failure{"the reply is nested " + std::to_string(depth) + " levels deep (at most " +
                       std::to_string(AGENT_REPLY_DEPTH) + " are read)"};
    ordered_json parsed = ordered_json::parse(text, nullptr, false);
    if (parsed.is_discarded())
        return Failure{"the reply is no JSON (" + std::to_string(bytes.size()) +
                       " bytes received)"};
    return parsed;
}
