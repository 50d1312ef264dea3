#include "agent/agent_server.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "common/counted_handler.h"
#include "common/diagnostic_log.h"
#include "common/open_files.h"
#include "common/text.h"

using namespace std::chrono_literals;

namespace {

// A handler waits for one request and answers it; a small stack makes a thousand cheap.
constexpr std::size_t HANDLER_STACK_BYTES = 128 * 1024;
constexpr auto ACCEPT_WAKE = 1000ms;
constexpr int AGENT_BACKLOG = 128;
constexpr int MOST_HANDLERS = 1024;
// Out of descriptors, the waiting connection stays in the backlog and the listener stays
// readable: pause instead of asking again at once, until handlers have closed theirs.
constexpr auto NO_ROOM_PAUSE = 100ms;
constexpr auto NOTICE_EVERY = std::chrono::minutes(1);
// A command as a served line shows it: longer ones are cut.
constexpr std::size_t SHOWN_COMMAND_BYTES = 64;

int handler_cap(int asked) {
    if (asked > 0) return asked;
    const std::optional<long> room = open_file_room();
    if (!room) return MOST_HANDLERS;
    return static_cast<int>(std::clamp<long>(*room / 3, 1, MOST_HANDLERS));
}

// What the server shares with its handlers, which may outlive it.
struct ServerState {
    AgentServerOptions options;
    std::atomic<int> handlers{0};

    // Requests answered since the start, for the agent's metrics.
    std::atomic<unsigned long long> ping{0}, sysinfo{0}, arp{0}, other{0};
    void answered(const std::string& command) {
        if (command == "PING")
            ++ping;
        else if (command == "SYSINFO")
            ++sysinfo;
        else if (command == "ARP")
            ++arp;
        else
            ++other;
    }

    // Connections closed unserved since the start; the diagnostic log sums up those since its
    // last record, once a minute at most, so a flood cannot flood it.
    struct Refusals {
        unsigned long long too_many = 0, not_allowed = 0, silent = 0, no_room = 0;
    };
    mutable std::mutex mutex;
    Refusals refused, reported;  // reported: the totals at the last record
    std::string no_room_reason;
    std::chrono::steady_clock::time_point last_notice{};

    AgentCounters counters() const {
        std::lock_guard lock(mutex);
        return {{{"PING", ping}, {"SYSINFO", sysinfo}, {"ARP", arp}, {"other", other}},
                {{"not_allowed", refused.not_allowed},
                 {"too_many", refused.too_many},
                 {"silent", refused.silent},
                 {"no_room", refused.no_room}},
                handlers.load()};
    }

    enum class Dropped { TooMany, NotAllowed, Silent, NoRoom };
    void dropped(Dropped why, const std::string& reason = {}) {
        std::lock_guard lock(mutex);
        switch (why) {
            case Dropped::TooMany:
                ++refused.too_many;
                break;
            case Dropped::NotAllowed:
                ++refused.not_allowed;
                break;
            case Dropped::Silent:
                ++refused.silent;
                break;
            case Dropped::NoRoom:
                ++refused.no_room;
                no_room_reason = reason;
                break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last_notice < NOTICE_EVERY) return;
        last_notice = now;
        const Refusals since{refused.too_many - reported.too_many,
                             refused.not_allowed - reported.not_allowed,
                             refused.silent - reported.silent, refused.no_room - reported.no_room};
        reported = refused;
        std::string record =
            "agent closed connections unserved: " + std::to_string(since.too_many) + " beyond " +
            std::to_string(options.max_handlers) + " at once, " +
            std::to_string(since.not_allowed) + " from peers outside the allowed networks, " +
            std::to_string(since.silent) + " silent for " +
            std::to_string(options.receive_limit.count()) + " ms";
        if (since.no_room)
            record += "; " + std::to_string(since.no_room) + " waits for a free descriptor (" +
                      no_room_reason + ")";
        diag_log().warning(record);
    }
    bool allowed(const PeerAddress& peer) const { return options.allowed.allows(peer); }
};

// A plain word as it is; anything else quoted with its control characters escaped, and cut.
std::string shown_command(const std::string& command) {
    const bool word =
        !command.empty() && command.size() <= SHOWN_COMMAND_BYTES &&
        std::all_of(command.begin(), command.end(), [](char c) {
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        });
    if (word) return command;
    if (command.size() <= SHOWN_COMMAND_BYTES) return quoted_text(command);
    return quoted_text(utf8_prefix(command, SHOWN_COMMAND_BYTES) + "\u2026");
}

void handle_connection(TcpConnection conn, const PeerAddress& peer, ServerState& state) {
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
    const std::string reply = agent_reply(command, options.facts);
    state.answered(command);
    // Said before the reply goes out: whoever has the reply can count on the line.
    if (options.served) options.served(peer.text() + " " + shown_command(command));
    const Status sent = send_all(conn, reply, options.receive_limit);
    if (!sent) diag_log().error("_handle_agent_conn failed", sent.error());
}

void start_handler(TcpConnection conn, const PeerAddress& peer,
                   const std::shared_ptr<ServerState>& state) {
    auto shared = std::make_shared<TcpConnection>(std::move(conn));
    if (start_counted_handler(
            state->handlers, state->options.max_handlers, HANDLER_STACK_BYTES,
            [shared, peer, state] { handle_connection(std::move(*shared), peer, *state); },
            "_handle_agent_conn failed") == HandlerStart::AtCapacity)
        state->dropped(ServerState::Dropped::TooMany);  // the connection is closed
}

void accept_loop(TcpListener& socket, const StopEvent* stop,
                 const std::shared_ptr<ServerState>& state) {
    while (!stop || !stop->is_set()) {
        TcpConnection conn;
        PeerAddress peer;
        std::string reason;
        switch (socket.accept(ACCEPT_WAKE, conn, peer, reason)) {
            case TcpListener::Accepted::Closed:
                return;
            case TcpListener::Accepted::Failed:
                diag_log().error("agent stopped answering", reason);
                socket.close();
                if (state->options.failed) state->options.failed(reason);
                return;
            case TcpListener::Accepted::NoRoom:
                state->dropped(ServerState::Dropped::NoRoom, reason);
                if (stop)
                    stop->wait_for(NO_ROOM_PAUSE);
                else
                    std::this_thread::sleep_for(NO_ROOM_PAUSE);
                break;
            case TcpListener::Accepted::TimedOut:
                break;
            case TcpListener::Accepted::Connection:
                if (!state->allowed(peer)) {
                    state->dropped(ServerState::Dropped::NotAllowed);
                    break;  // `conn` closes here
                }
                start_handler(std::move(conn), peer, state);
                break;
        }
    }
}

}  // namespace

Result<AgentServer> start_agent_server(const std::string& host, int port,
                                       std::shared_ptr<const StopEvent> stop,
                                       AgentServerOptions options) {
    if (const std::string why = raise_open_file_limit(); !why.empty())
        diag_log().warning("agent: " + why);
    // A backlog of 5 drops connection attempts whenever six arrive faster than they are taken,
    // and every dropped one waits a second for its retry: room for a burst instead.
    auto listener = TcpListener::open(host, port, AGENT_BACKLOG);
    if (!listener) return listener.failure();
    auto state = std::make_shared<ServerState>();
    state->options = std::move(options);
    state->options.max_handlers = handler_cap(state->options.max_handlers);
    std::shared_ptr<TcpListener> socket = *listener;
    WorkerThread loop([socket, stop, state] {
        accept_loop(*socket, stop.get(), state);
        socket->close();
    });
    return AgentServer{socket, loop, [state] { return state->handlers.load(); },
                       [state] { return state->counters(); }};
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
    if (!parsed) return Failure{where + parsed.error()};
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
