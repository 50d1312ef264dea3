#include "metrics/metrics_endpoint.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "agent/agent_socket.h"
#include "common/counted_handler.h"
#include "common/diagnostic_log.h"
#include "common/stop_event.h"
#include "common/worker_thread.h"
#include "discovery/range_parser.h"
#include "metrics/connection_stream.h"
#include "metrics/exposition.h"
#include "metrics/gzip_text.h"

using namespace std::chrono_literals;

namespace {

constexpr auto ACCEPT_WAKE = 1000ms;
constexpr int BACKLOG = 64;
// The library matches routes with std::regex, which recurses; room for that and its buffers.
constexpr std::size_t HANDLER_STACK_BYTES = 512 * 1024;
constexpr auto STOP_WAIT = 2s;
constexpr auto NOTICE_EVERY = std::chrono::minutes(1);

// Where a request's Accept-Encoding is kept once the library has read it: the library would
// otherwise compress every text answer itself, on every request.
constexpr const char* ACCEPTED_ENCODINGS = "X-Norvane-Accept-Encoding";

// Whether an Accept-Encoding value takes gzip ("gzip", "br, gzip", but not "gzip;q=0").
bool accepts_gzip(const std::string& accepted) {
    const auto at = accepted.find("gzip");
    if (at == std::string::npos) return false;
    std::string parameters;
    for (std::size_t i = at + 4; i < accepted.size() && accepted[i] != ','; ++i)
        if (accepted[i] != ' ') parameters += accepted[i];
    if (parameters.rfind(";q=", 0) != 0) return true;
    return std::strtod(parameters.c_str() + 3, nullptr) > 0;
}

void answer(const MetricsText* text, bool gzip_accepted, httplib::Response& res) {
    res.set_header("Vary", "Accept-Encoding");
    if (!text) return res.set_content(std::string(), EXPOSITION_CONTENT_TYPE);
    if (!text->gzipped || gzip_accepted) {
        res.set_content(text->bytes, EXPOSITION_CONTENT_TYPE);
        if (text->gzipped) res.set_header("Content-Encoding", "gzip");
        return;
    }
    auto plain = gunzip_text(text->bytes);
    if (!plain) {
        diag_log().error("metrics endpoint: the page could not be read back", plain.error());
        res.status = 500;
        return;
    }
    res.set_content(std::move(*plain), EXPOSITION_CONTENT_TYPE);
}

// The HTTP library's request parsing, routing and answer writing, used on connections this
// endpoint accepted and bounded itself; the library's own listening is not used.
class Requests : public httplib::Server {
  public:
    // The answer holds its own copy of the page: the library sends a provider's content only
    // while its own listener runs, which this endpoint does not use.
    explicit Requests(MetricsPage page) {
        Get("/metrics",
            [page = std::move(page)](const httplib::Request& req, httplib::Response& res) {
                const std::shared_ptr<const MetricsText> text = page();
                answer(text.get(), accepts_gzip(req.get_header_value(ACCEPTED_ENCODINGS)), res);
            });
    }
    // One request on `stream`; false when it could not be read or answered.
    bool serve(httplib::Stream& stream) {
        bool closed = false;
        return process_request(
            stream, /*close_connection=*/true, closed, [](httplib::Request& req) {
                req.headers.erase(ACCEPTED_ENCODINGS);  // a peer's own is not taken
                req.set_header(ACCEPTED_ENCODINGS, req.get_header_value("Accept-Encoding"));
                req.headers.erase("Accept-Encoding");
            });
    }
};

}  // namespace

struct MetricsEndpoint::State {
    MetricsEndpointOptions options;
    Requests requests;
    std::shared_ptr<AgentListener> listener;
    StopEvent stop;
    WorkerThread loop;
    std::atomic<int> active{0};

    // Connections closed unserved, said in the diagnostic log once a minute at most.
    std::mutex mutex;
    int not_allowed = 0, too_many = 0;
    std::string last_peer;
    std::chrono::steady_clock::time_point last_notice{};
    void closed_unserved(bool allowed_peer, std::uint32_t peer) {
        std::lock_guard lock(mutex);
        ++(allowed_peer ? too_many : not_allowed);
        if (!allowed_peer) last_peer = ipv4_text(peer);
        const auto now = std::chrono::steady_clock::now();
        if (now - last_notice < NOTICE_EVERY) return;
        last_notice = now;
        diag_log().warning(
            "metrics endpoint closed connections unserved: " + std::to_string(not_allowed) +
            " from peers outside the allowed networks" +
            (last_peer.empty() ? "" : " (the last " + last_peer + ")") + ", " +
            std::to_string(too_many) + " beyond " + std::to_string(options.max_connections) +
            " at once");
        not_allowed = too_many = 0;
    }

    State(MetricsEndpointOptions o, MetricsPage page)
        : options(std::move(o)), requests(std::move(page)) {}

    bool allowed(std::uint32_t peer) const {
        return options.allowed.empty() ||
               std::any_of(options.allowed.begin(), options.allowed.end(),
                           [peer](const Ipv4Network& n) { return n.contains(peer); });
    }
};

namespace {

void serve_connection(TcpConnection conn, std::uint32_t peer, MetricsEndpoint::State& state) {
    const auto& o = state.options;
    ConnectionStream stream(conn, peer, o.request_bytes,
                            ConnectionStream::Clock::now() + o.request_limit, o.answer_limit);
    if (!state.requests.serve(stream) && !stream.failure().empty())
        diag_log().warning("metrics endpoint: a request went unanswered: " + stream.failure());
}

void start_handler(TcpConnection conn, std::uint32_t peer,
                   const std::shared_ptr<MetricsEndpoint::State>& state) {
    auto shared = std::make_shared<TcpConnection>(std::move(conn));
    if (start_counted_handler(
            state->active, state->options.max_connections, HANDLER_STACK_BYTES,
            [shared, peer, state] { serve_connection(std::move(*shared), peer, *state); },
            "metrics endpoint: serving a request failed") == HandlerStart::AtCapacity)
        state->closed_unserved(true, peer);  // the connection is closed
}

void accept_loop(const std::shared_ptr<MetricsEndpoint::State>& state) {
    while (!state->stop.is_set()) {
        TcpConnection conn;
        std::uint32_t peer = 0;
        std::string reason;
        switch (state->listener->accept(ACCEPT_WAKE, conn, peer, reason)) {
            case AgentListener::Accepted::Closed:
                return;
            case AgentListener::Accepted::Failed:
                diag_log().error("metrics endpoint stopped answering", reason);
                return;
            case AgentListener::Accepted::NoRoom:
                diag_log().warning("metrics endpoint: " + reason);
                state->stop.wait_for(100ms);
                break;
            case AgentListener::Accepted::TimedOut:
                break;
            case AgentListener::Accepted::Connection:
                if (state->allowed(peer))
                    start_handler(std::move(conn), peer, state);
                else
                    state->closed_unserved(false, peer);  // `conn` closes here
                break;
        }
    }
}

}  // namespace

void PublishedPage::publish(const std::string& text) {
    auto compressed = gzip_text(text);
    if (!compressed) diag_log().error("metrics: the page is kept uncompressed", compressed.error());
    auto page = std::make_shared<const MetricsText>(
        compressed ? MetricsText{std::move(*compressed), true} : MetricsText{text, false});
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
}

std::shared_ptr<const MetricsText> PublishedPage::current() const {
    std::lock_guard lock(mutex_);
    return page_;
}

Result<std::unique_ptr<MetricsEndpoint>> MetricsEndpoint::start(const std::string& host, int port,
                                                                MetricsPage page,
                                                                MetricsEndpointOptions options) {
    auto listener = AgentListener::open(host, port, BACKLOG);
    if (!listener) return listener.failure();
    auto state = std::make_shared<State>(std::move(options), std::move(page));
    state->listener = *listener;
    state->loop = WorkerThread([state] { accept_loop(state); });
    return std::unique_ptr<MetricsEndpoint>(new MetricsEndpoint(state));
}

MetricsEndpoint::~MetricsEndpoint() {
    state_->stop.set();
    state_->listener->close();
    if (!state_->loop.join_for(STOP_WAIT))
        diag_log().warning("metrics endpoint: the accept loop did not end in time");
}

int MetricsEndpoint::port() const {
    return state_->listener->port();
}
