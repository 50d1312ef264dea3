#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "agent/agent_protocol.h"
#include "agent/agent_socket.h"
#include "common/interface_addresses.h"
#include "common/result.h"
#include "common/stop_event.h"
#include "common/worker_thread.h"

// How a running agent treats its peers and its threads.
struct AgentServerOptions {
    // Peers answered; the others are closed at once. Empty: every peer.
    std::vector<Ipv4Network> allowed;
    // Connections served at the same time; more are closed at once.
    int max_handlers = 1024;
    // How long a connection may stay silent before it is closed.
    std::chrono::milliseconds receive_limit{5000};
    // A line per served request ("{peer} {command}"), for the command line; may be empty.
    std::function<void(const std::string&)> served;
    AgentFacts facts = AgentFacts::real();
};

struct AgentServer {
    std::shared_ptr<AgentListener> socket;
    WorkerThread thread;  // the accept loop
};

// Listens on `host`:`port` (address reuse, a backlog of 128) and serves every connection on a
// thread of its own until `stop` is set or the socket is closed; the accept loop wakes once a
// second to look. A failure to create, bind or listen comes back with the system's reason.
Result<AgentServer> start_agent_server(const std::string& host = "0.0.0.0", int port = AGENT_PORT,
                                       std::shared_ptr<const StopEvent> stop = nullptr,
                                       AgentServerOptions options = {});

// The networks the window's agent answers: loopback and the networks of this machine's
// interfaces.
std::vector<Ipv4Network> local_agent_networks();

// Asks the agent at `ip`:`port` one command; every step waits at most `timeout`. The parsed
// reply, or why there is none.
Result<nlohmann::ordered_json> ask_agent(const std::string& ip, int port, const std::string& cmd,
                                         std::chrono::milliseconds timeout);

// ask_agent, absent on any failure, which leaves "query_agent failed" with its reason in the
// diagnostic log.
std::optional<nlohmann::ordered_json> query_agent(
    const std::string& ip, int port = AGENT_PORT, const std::string& cmd = "SYSINFO",
    std::chrono::milliseconds timeout = std::chrono::seconds(3));
