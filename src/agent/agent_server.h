#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/agent_protocol.h"
#include "agent/allowed_peers.h"
#include "common/interface_addresses.h"
#include "common/result.h"
#include "common/stop_event.h"
#include "common/tcp_listener.h"
#include "common/worker_thread.h"

// How a running agent treats its peers and its threads.
struct AgentServerOptions {
    // Peers answered; the others are closed at once.
    AllowedPeers allowed;
    // Connections served at the same time; more are closed at once. 0: a third of the files
    // the process may still open when the agent starts, at most 1,024, so that its log, its
    // scans and its reports keep their room.
    int max_handlers = 0;
    // How long a connection may stay silent before it is closed.
    std::chrono::milliseconds receive_limit{5000};
    // A line per served request ("{peer} {command}", the command quoted when it is not a plain
    // word), given before the reply goes out; may be empty.
    std::function<void(const std::string&)> served;
    // Told once, with the reason, when the accept loop ends by itself (not by a stop or a close):
    // the agent no longer answers. May be empty.
    std::function<void(const std::string&)> failed;
    AgentFacts facts = AgentFacts::real();
};

// What a running agent has done since it started.
struct AgentCounters {
    // Requests answered, by command: "PING", "SYSINFO", "ARP", and "other" for the rest.
    std::map<std::string, unsigned long long> requests;
    // Connections closed unserved, by reason: "not_allowed" (a peer outside the allowed
    // networks), "too_many" (beyond the handlers at once), "silent" (nothing sent in time),
    // "no_room" (no descriptor free to take it).
    std::map<std::string, unsigned long long> refused;
    int handlers_active = 0;
};

struct AgentServer {
    std::shared_ptr<TcpListener> socket;
    WorkerThread thread;  // the accept loop
    // The connections being served now; their handlers may outlive the accept loop.
    std::function<int()> handlers_active;
    std::function<AgentCounters()> counters;
};

// Listens on `host`:`port` (address reuse, a backlog of 128) and serves every connection on a
// thread of its own until `stop` is set or the socket is closed; the accept loop wakes once a
// second to look. Raises the process's open-file limit as far as it may first. A failure to
// create, bind or listen comes back with the system's reason.
Result<AgentServer> start_agent_server(const std::string& host = "0.0.0.0", int port = AGENT_PORT,
                                       std::shared_ptr<const StopEvent> stop = nullptr,
                                       AgentServerOptions options = {});

// Asks the agent at `ip`:`port` one command; every step waits at most `timeout`. The parsed
// reply, or why there is none.
Result<nlohmann::ordered_json> ask_agent(const std::string& ip, int port, const std::string& cmd,
                                         std::chrono::milliseconds timeout);

// ask_agent, absent on any failure, which leaves "query_agent failed" with its reason in the
// diagnostic log.
std::optional<nlohmann::ordered_json> query_agent(
    const std::string& ip, int port = AGENT_PORT, const std::string& cmd = "SYSINFO",
    std::chrono::milliseconds timeout = std::chrono::seconds(3));
