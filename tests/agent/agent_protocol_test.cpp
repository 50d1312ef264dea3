#include "agent/agent_protocol.h"

#include <gmock/gmock.h>

#include "common/json_writer.h"

using nlohmann::ordered_json;

namespace {

AgentFacts fixed_facts() {
    return {[] { return std::chrono::system_clock::from_time_t(1797329700); },
            [] { return std::string("Linux 6.1.0 #1 SMP x86_64"); }, [] { return 45.0; },
            [] { return 41.23; },
            [] {
                return std::vector<ArpEntry>{{"192.168.1.1", "aa:bb:cc:dd:ee:ff"},
                                             {"192.168.1.9", std::nullopt}};
            }};
}

std::string command_of(std::string_view bytes) {
    const AgentRequest r = parse_agent_request(bytes);
    if (const auto* c = std::get_if<AgentCommand>(&r)) return c->name;
    return "malformed: " + std::get<MalformedRequest>(r).reason;
}

}  // namespace

TEST(AgentProtocol, RequestsAreReadAsAgreed) {
    const struct {
        std::string bytes;
        std::string command;
    } cases[] = {
        {R"({"cmd": "SYSINFO"})", "SYSINFO"},
        {R"({"cmd": "sysinfo", "extra": 1})", "SYSINFO"},
        {R"({"cmd": "aRp"})", "ARP"},
        {"{}", "PING"},
        {"not json at all", "PING"},
        {std::string("{\"cmd\": \"PI\xff"
                     "NG\"}"),
         "PING"},  // undecodable byte dropped
        {R"({"cmd": "REBOOT"})", "REBOOT"},
        {R"([1])", "malformed: the request is a JSON array, not an object"},
        {R"({"cmd": 5})", "malformed: \"cmd\" is a JSON number, not a text"},
        {R"("SYSINFO")", "malformed: the request is a JSON string, not an object"},
        {std::string(9000, '{').substr(0, 8192), "PING"},  // cut to the first receive
    };
    for (const auto& c : cases) EXPECT_EQ(command_of(c.bytes), c.command) << c.bytes.substr(0, 40);
}

TEST(AgentProtocol, RepliesAreTheAgreedBytes) {
    const AgentFacts facts = fixed_facts();
    EXPECT_EQ(agent_reply("PING", facts), R"({"status": "OK", "time": "2026-12-15T10:15:00"})");
    EXPECT_EQ(
        agent_reply("SYSINFO", facts),
        R"({"status": "OK", "platform": "Linux 6.1.0 #1 SMP x86_64", "cpu": 45.0, "mem": 41.2})");
    EXPECT_EQ(agent_reply("ARP", facts),
              R"({"status": "OK", "arp": [{"ip": "192.168.1.1", "mac": "aa:bb:cc:dd:ee:ff"}, )"
              R"({"ip": "192.168.1.9", "mac": null}]})");
    EXPECT_EQ(agent_reply("REBOOT", facts), R"({"status": "ERR", "error": "Unknown command"})");
    EXPECT_EQ(agent_request_text("SYSINFO"), R"({"cmd": "SYSINFO"})");

    const auto at = std::chrono::system_clock::from_time_t(1797329700);
    EXPECT_EQ(agent_time_text(at + std::chrono::microseconds(123456)),
              "2026-12-15T10:15:00.123456");
    EXPECT_EQ(agent_time_text(at + std::chrono::microseconds(5)), "2026-12-15T10:15:00.000005");
}

TEST(AgentProtocol, TheJsonFormAndTheLogFormOfValues) {
    const struct {
        ordered_json value;
        const char* json;
        const char* log;
    } cases[] = {
        {45.0, "45.0", "45.0"},
        {0.1, "0.1", "0.1"},
        {1e-7, "1e-07", "1e-07"},
        {123456789.0, "123456789.0", "123456789.0"},
        {42, "42", "42"},
        {true, "true", "True"},
        {nullptr, "null", "None"},
        {"zo\u00eb \U0001F6DC", "\"zo\\u00eb \\ud83d\\udedc\"", "'zo\u00eb \U0001F6DC'"},
        {"it's", "\"it's\"", "\"it's\""},
        {ordered_json::array({1, "a"}), "[1, \"a\"]", "[1, 'a']"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_text(c.value), c.json);
        EXPECT_EQ(log_text(c.value), c.log);
    }
    ordered_json reply;
    reply["status"] = "OK";
    reply["cpu"] = 3.5;
    reply["ok"] = false;
    EXPECT_EQ(log_text(reply), "{'status': 'OK', 'cpu': 3.5, 'ok': False}");
    EXPECT_EQ(parse_agent_reply(json_text(reply)).value(), reply);
    EXPECT_EQ(parse_agent_reply(std::string("{\"status\": \"OK\"")).error(),
              "the reply is no JSON (15 bytes received)");  // cut
}
