#include "agent/agent_server.h"

#include <atomic>
#include <mutex>

#include "app/diagnostic_log.h"
#include "common/text.h"

using namespace std::chrono_literals;

namespace {

// A handler waits for one request and answers it; a small stack makes a thousand cheap.
constexpr std::size_t HANDLER_STACK_BYTES = 128 * 1024;
constexpr auto ACCEPT_WAKE = 1000ms;
constexpr int AGENT_BACKLOG = 128;
constexpr auto NOTICE_EVERY = std::chrono::minutes(1);

std::string ipv4_text(std::uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
           std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

// What the server shares with its handlers, which may outlive it.
struct ServerState {
    AgentServerOptions options;
    std::atomic<int> handlers{0};

    // Connections closed unserved, summed into one record a minute at most, so a flood cannot
    // flood the diagnostic log.
    std::mutex mutex;
    int too_many = 0, not_allowed = 0, silent = 0;
    std::chrono::steady_clock::time_point last_notice{};

    enum class Dropped { TooMany, NotAllowed, Silent };
    void dropped(Dropped why) {
        std::lock_guard lock(mutex);
        (why == Dropped::TooMany ? too_many : why == Dropped::NotAllowed ? not_allowed : silent)++;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_notice < NOTICE_EVERY) return;
        last_notice = now;
        diag_log().warning("agent closed connections unserved: " + std::to_string(too_many) +
                           " beyond " + std::to_string(options.max_handlers) + " at once, " +
                           std::to_string(not_allowed) +
                           " from peers outside the allowed networks, " + std::to_string(silent) +
                           " silent for " + std::to_string(options.receive_limit.count()) + " ms");
        too_many = not_allowed = silent = 0;
    }
    bool allowed(std::uint32_t peer) const {
        if (options.allowed.empty()) return true;
        for (const Ipv4Network& n : options.allowed)
            if (n.contains(peer)) return true;
        return false;
    }
};

void handle_connection(TcpConnection conn, std::uint32_t peer, ServerState& state) {
    const auto& options = state.options;
    auto received = receive_once(conn, AGENT_REQUEST_LIMIT, options.receive_limit);
    if (!received) {
        if (received.error_code() == RECEIVE_TIMED_OUT) {
            state.dropped(ServerState::Dropped::Silent);
            return;
        }
        diag_log().error("_handle_agent_conn failed", received.error());
        return;
    }
    if (received->empty()) return;  // closed without a word
    const AgentRequest request = parse_agent_request(*received);
    if (const auto* bad = std::get_if<MalformedRequest>(&request)) {
        diag_log().error("_handle_agent_conn failed", bad->reason);
        return;
    }
    const std::string& command = std::get<AgentCommand>(request).name;
    const Status sent = send_all(conn, agent_reply(command, options.facts), options.receive_limit);
    if (!sent) diag_log().error("_handle_agent_conn failed", sent.error());
    if (options.served) options.served(ipv4_text(peer) + " " + command);
}

}  // namespace

std::vector<Ipv4Network> local_agent_networks() {
    std::vector<Ipv4Network> networks{{0x7F000000u, 8}};
    for (const Ipv4Network& n : local_ipv4_networks()) networks.push_back(n);
    return networks;
}

Result<AgentServer> start_agent_server(const std::string& host, int port,
                                       std::shared_ptr<const StopEvent> stop,
                                       AgentServerOptions options) {
    // A backlog of 5 drops connection attempts whenever six arrive faster than they are taken,
    // and every dropped one waits a second for its retry: room for a burst instead.
    auto listener = AgentListener::open(host, port, AGENT_BACKLOG);
    if (!listener) return listener.failure();
    auto state = std::make_shared<ServerState>();
    state->options = std::move(options);
    std::shared_ptr<AgentListener> socket = *listener;
    WorkerThread loop([socket, stop, state] {
        while (!stop || !stop->is_set()) {
            TcpConnection conn;
            std::uint32_t peer = 0;
            const auto accepted = socket->accept(ACCEPT_WAKE, conn, peer);
            if (accepted == AgentListener::Accepted::Closed) break;
            if (accepted == AgentListener::Accepted::TimedOut) continue;
            if (!state->allowed(peer)) {
                state->dropped(ServerState::Dropped::NotAllowed);
                continue;  // `conn` closes here
            }
            if (state->handlers.fetch_add(1) >= state->options.max_handlers) {
                --state->handlers;
                state->dropped(ServerState::Dropped::TooMany);
                continue;
            }
            try {
                auto shared = std::make_shared<TcpConnection>(std::move(conn));
                WorkerThread(
                    [shared, peer, state] {
                        try {
                            handle_connection(std::move(*shared), peer, *state);
                        } catch (...) {
                            diag_log().error("_handle_agent_conn failed");
                        }
                        --state->handlers;
                    },
                    HANDLER_STACK_BYTES);
            } catch (...) {
                --state->handlers;
                diag_log().error("agent handler thread could not start");
            }
        }
        socket->close();
    });
    return AgentServer{socket, loop};
}

Result<nlohmann::ordered_json> ask_agent(const std::string& ip, int port, const std::string& cmd,
                                         std::chrono::milliseconds timeout) {
    const std::string where = ip + ":" + std::to_string(port) + ": ";
    TcpConnection conn;
    const auto connected = tcp_connect(ip, port, timeout, &conn);
    if (!connected) return Failure{where + connected.error()};
    if (*connected != ConnectOutcome::Open)
        return Failure{where + "connection refused or timed out"};
    if (Status sent = send_all(conn, agent_request_text(cmd), timeout); !sent)
        return Failure{where + sent.error()};
    const auto reply = receive_once(conn, AGENT_REPLY_LIMIT, timeout);
    if (!reply) return Failure{where + reply.error()};
    auto parsed = parse_agent_reply(*reply);
    if (!parsed)
        return Failure{where + "the reply is no JSON (" + std::to_string(reply->size()) +
                       " bytes received)"};
    return std::move(*parsed);
}

std::optional<nlohmann::ordered_json> query_agent(const std::string& ip, int port,
                                                  const std::string& cmd,
                                                  std::chrono::milliseconds timeout) {
    auto reply = ask_agent(ip, port, cmd, timeout);
    if (!reply) {
        diag_log().error("query_agent failed", reply.error());
        return std::nullopt;
    }
    return std::move(*reply);
}
