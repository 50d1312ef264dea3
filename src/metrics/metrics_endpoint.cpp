/*
 * Serves the metrics page over HTTP. One thread accepts connections and starts a handler for each
 * that passes the checks on address, slots per peer and total; the handler opens the channel,
 * reads one head, answers and closes. The endpoint, the loop and the handlers share State through
 * shared_ptr, so a handler still at work when the endpoint goes keeps what it uses. PublishedPage
 * compresses a page once and hands readers a pointer they can hold while the next page replaces
 * it.
 */
#include "metrics/metrics_endpoint.h"

#include <atomic>
#include <map>

#include "common/counted_handler.h"
#include "common/diagnostic_log.h"
#include "common/stop_event.h"
#include "common/tcp_listener.h"
#include "common/worker_thread.h"
#include "metrics/connection_stream.h"
#include "metrics/exposition.h"
#include "metrics/http_request.h"

using namespace std::chrono_literals;

namespace {

constexpr auto ACCEPT_WAKE = 1000ms;
constexpr int BACKLOG = 64;
// The head parser neither recurses nor keeps much on the stack, nor do a TLS handshake and a
// bcrypt check (their state is on the heap; the TLS tests pass with it under ASan, whose frames
// are larger); the page is on the heap.
constexpr std::size_t HANDLER_STACK_BYTES = 128 * 1024;
// Longer than ACCEPT_WAKE, so a loop that has to wait out a whole accept can still end in time.
constexpr auto STOP_WAIT = 2s;
constexpr auto NOTICE_EVERY = std::chrono::minutes(1);
constexpr auto NO_ROOM_PAUSE = 100ms;

// Why a connection was closed unserved, as the page names it.
enum class Refused { NotAllowed, TooMany, PeerBusy, Silent, NoRoom, TlsFailed, Unauthorized };
// In the order of Refused, whose values index this table. Its size also sets the length of the
// counter arrays, so a new value of Refused without a name here would count past their end.
constexpr const char* REFUSED_NAMES[] = {"not_allowed", "too_many",   "peer_busy",   "silent",
                                         "no_room",     "tls_failed", "unauthorized"};
constexpr std::size_t REFUSED_KINDS = std::size(REFUSED_NAMES);

}  // namespace

struct MetricsEndpoint::State {
    MetricsEndpointOptions options;
    // Called from handler threads, possibly several at once; it may return null, which
    // `answer_page` allows for.
    MetricsPage page;
    std::shared_ptr<TcpListener> listener;
    StopEvent stop;
    WorkerThread loop;
    std::atomic<int> active{0};

    // Guards the members declared below it, which the accept loop and the handlers both reach.
    std::mutex mutex;
    std::map<PeerAddress, int> serving;  // connections being served, by peer
    unsigned long long refused[REFUSED_KINDS] = {};
    unsigned long long reported[REFUSED_KINDS] = {};  // the totals at the last record
    std::string last_stranger;
    std::string last_tls_failure;
    std::chrono::steady_clock::time_point last_notice{};

    State(MetricsEndpointOptions o, MetricsPage p) : options(std::move(o)), page(std::move(p)) {}

    // Counted, and summed up in the diagnostic log once a minute at most, so a flood cannot
    // flood it.
    void closed_unserved(Refused why, const PeerAddress& peer, const std::string& reason = {}) {
        std::lock_guard lock(mutex);
        ++refused[static_cast<std::size_t>(why)];
        if (why == Refused::NotAllowed) last_stranger = peer.text();
        if (why == Refused::TlsFailed) last_tls_failure = peer.text() + ": " + reason;
        const auto now = std::chrono::steady_clock::now();
        // Within the minute a closure is just counted. No timer follows, so the sum goes out with
        // the next closure after that minute: with 5 too_many in total and 2 at the last record,
        // it says 3.
        if (now - last_notice < NOTICE_EVERY) return;
        last_notice = now;
        std::string record = "metrics endpoint closed connections unserved:";
        for (std::size_t i = 0; i < REFUSED_KINDS; ++i)
            record += std::string(i ? ", " : " ") + REFUSED_NAMES[i] + " " +
                      std::to_string(refused[i] - reported[i]);
        if (!last_stranger.empty()) record += " (the last peer not allowed " + last_stranger + ")";
        if (!last_tls_failure.empty())
            record += " (the last failed TLS handshake " + last_tls_failure + ")";
        std::copy(std::begin(refused), std::end(refused), std::begin(reported));
        diag_log().warning(record);
    }

    // Takes a slot of `peer`'s, unless it holds as many as it may.
    bool take_peer_slot(const PeerAddress& peer) {
        std::lock_guard lock(mutex);
        // A peer not yet in the map starts at 0. With `max_per_peer` at 2, a third connection is
        // refused until a slot is freed.
        int& held = serving[peer];
        if (held >= options.max_per_peer) return false;
        ++held;
        return true;
    }
    void free_peer_slot(const PeerAddress& peer) {
        std::lock_guard lock(mutex);
        if (const auto at = serving.find(peer); at != serving.end() && --at->second <= 0)
            serving.erase(at);
    }

    std::string counters_text() {
        Exposition text;
        text.family("norvane_metrics_connections_refused_total", "counter",
                    "Connections this endpoint closed unserved since it started, by reason.");
        // One lock over the whole loop, so the values belong to one moment. Reasons still at 0 are
        // written too, so each series exists from the start.
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < REFUSED_KINDS; ++i)
            text.sample("norvane_metrics_connections_refused_total", {{"reason", REFUSED_NAMES[i]}},
                        static_cast<double>(refused[i]));
        return text.take();
    }
};

namespace {

// A peer's slot, given back once its answer is done, before the peer sees the connection close
// (so a peer that asks again at once finds it free), or when the handler never starts.
struct PeerSlot {
    // Keeps the State alive, as the slot may be given back after the endpoint is gone.
    std::shared_ptr<MetricsEndpoint::State> state;
    PeerAddress peer;
    std::atomic<bool> held{true};
    PeerSlot(std::shared_ptr<MetricsEndpoint::State> s, const PeerAddress& p)
        : state(std::move(s)), peer(p) {}
    void release() {
        // `release` runs at the end of the handler and again in the destructor; the exchange lets
        // just the first through. A second decrement would free a slot that another connection of
        // the peer holds.
        if (held.exchange(false)) state->free_peer_slot(peer);
    }
    ~PeerSlot() { release(); }
};

bool answer_error(ConnectionStream& stream, int status, const std::string& why) {
    const std::string body = why + "\n";
    const char* fields = status == 405   ? "Allow: GET, HEAD\r\n"
                         : status == 401 ? "WWW-Authenticate: Basic realm=\"norvane\"\r\n"
                                         : "";
    return stream.write(http_answer_head(status, "text/plain; charset=utf-8", body.size(), fields) +
                        body);
}

// The page with the endpoint's counters at its end, as the peer takes it.
bool answer_page(ConnectionStream& stream, const HttpRequestHead& request,
                 MetricsEndpoint::State& state) {
    // Held to the end of the answer: `start` is a view into this page, which a newly published one
    // may replace meanwhile.
    const std::shared_ptr<const MetricsText> page = state.page();
    // Made for each request and placed after the page's text, so fresh values need no new
    // compression of the page.
    const std::string counters =
        (state.options.live ? state.options.live() : std::string()) + state.counters_text();
    const bool head_only = request.method == "HEAD";
    std::string_view start;
    std::string rest;
    bool gzipped = false;
    if (page && page->gzip) {
        auto end = page->gzip->finish(counters);
        if (!end) {
            diag_log().error("metrics endpoint: the page could not be completed", end.error());
            return answer_error(stream, 500, "the page could not be completed");
        }
        start = page->gzip->start();
        rest = std::move(*end);
        gzipped = true;
        // The published page is kept in compressed form alone, so a peer without gzip gets it by
        // completing the stream and reading it back. All of it is then in `rest`, hence the empty
        // `start`.
        if (!request.accepts_gzip) {
            auto plain = gunzip_text(std::string(start) + rest);
            if (!plain) {
                diag_log().error("metrics endpoint: the page could not be read back",
                                 plain.error());
                return answer_error(stream, 500, "the page could not be read back");
            }
            start = {};
            rest = std::move(*plain);
            gzipped = false;
        }
    } else {
        if (page) start = page->text;
        rest = counters;
    }
    // The length counts both parts as they are sent. Vary is there in either case, since one path
    // has a gzip and a plain answer that a cache must not mix up.
    const std::string head =
        http_answer_head(200, EXPOSITION_CONTENT_TYPE, start.size() + rest.size(),
                         gzipped ? "Content-Encoding: gzip\r\nVary: Accept-Encoding\r\n"
                                 : "Vary: Accept-Encoding\r\n");
    // HEAD gets the fields a GET would, length included, which is why the page is completed first.
    if (head_only) return stream.write(head);
    return stream.write(head) && stream.write(start) && stream.write(rest);
}

void serve_connection(const TcpConnection& conn, const PeerAddress& peer,
                      MetricsEndpoint::State& state) {
    const auto& o = state.options;
    // One deadline for the handshake and the request together: with a limit of 10 s, a handshake
    // of 4 s leaves 6 s for the head. The answer has a limit of its own.
    const auto request_deadline = ConnectionStream::Clock::now() + o.request_limit;
    std::unique_ptr<ByteChannel> channel;
    if (o.security) {
        auto opened = o.security->open(conn, request_deadline);
        if (!opened) {
            state.closed_unserved(Refused::TlsFailed, peer, opened.error());
            return;
        }
        channel = std::move(*opened);
    } else {
        channel = std::make_unique<PlainChannel>(conn);
    }
    ConnectionStream stream(*channel, o.request_bytes, request_deadline, o.answer_limit);
    std::string head;
    bool answered = true;
    // The cases that return send nothing; those that break have tried to answer, and `answered`
    // tells whether that went out.
    switch (stream.read_head(head)) {
        case ConnectionStream::Head::Closed:
            return;
        case ConnectionStream::Head::Silent:
            state.closed_unserved(Refused::Silent, peer);
            return;
        case ConnectionStream::Head::Failed:
            diag_log().warning("metrics endpoint: a request could not be read: " +
                               stream.failure());
            return;
        case ConnectionStream::Head::TooLong:
            answered = answer_error(stream, 431, stream.failure());
            break;
        case ConnectionStream::Head::Complete: {
            // The order matters: a malformed request gets its own status before a login is looked
            // at, and a missing login gets 401 whatever the path. `login` and `request` refer into
            // `parsed`, which outlives them.
            const auto parsed = parse_http_request_head(head);
            if (const auto* no = std::get_if<HttpRefusal>(&parsed)) {
                answered = answer_error(stream, no->status, no->reason);
            } else if (const auto& login = std::get<HttpRequestHead>(parsed).authorization;
                       o.security && !o.security->admits(login ? &*login : nullptr)) {
                state.closed_unserved(Refused::Unauthorized, peer);
                answered = answer_error(stream, 401, "a user name and password are needed");
            } else if (const auto& request = std::get<HttpRequestHead>(parsed);
                       request.path != "/metrics") {
                answered = answer_error(stream, 404, "only /metrics is served");
            } else {
                answered = answer_page(stream, request, state);
            }
            break;
        }
    }
    if (!answered)
        diag_log().warning("metrics endpoint: an answer did not go out: " + stream.failure());
}

void start_handler(TcpConnection conn, const PeerAddress& peer,
                   const std::shared_ptr<MetricsEndpoint::State>& state) {
    if (!state->take_peer_slot(peer)) {
        state->closed_unserved(Refused::PeerBusy, peer);
        return;  // `conn` closes here
    }
    // Slot and connection go into the closure by shared pointer, so its copies share one of each.
    // If no handler starts, the last pointer to go gives the slot back.
    auto slot = std::make_shared<PeerSlot>(state, peer);
    auto shared = std::make_shared<TcpConnection>(std::move(conn));
    if (start_counted_handler(
            state->active, state->options.max_connections, HANDLER_STACK_BYTES,
            [shared, slot] {
                // Moved into a local so that the connection closes when the handler returns, not
                // when the last copy of the closure goes.
                const TcpConnection served = std::move(*shared);
                serve_connection(served, slot->peer, *slot->state);
                slot->release();
            },  // `served` closes here
            "metrics endpoint: serving a request failed") == HandlerStart::AtCapacity)
        state->closed_unserved(Refused::TooMany, peer);  // the connection is closed
}

void accept_loop(const std::shared_ptr<MetricsEndpoint::State>& state) {
    while (!state->stop.is_set()) {
        TcpConnection conn;
        PeerAddress peer;
        std::string reason;
        switch (state->listener->accept(ACCEPT_WAKE, conn, peer, reason)) {
            case TcpListener::Accepted::Closed:
                return;
            case TcpListener::Accepted::Failed:
                diag_log().error("metrics endpoint stopped answering", reason);
                return;
            case TcpListener::Accepted::NoRoom:
                // No connection was taken, so there is no peer to name. Without the pause the loop
                // could spin for as long as the lack of room lasts.
                state->closed_unserved(Refused::NoRoom, PeerAddress());
                diag_log().warning("metrics endpoint: " + reason);
                state->stop.wait_for(NO_ROOM_PAUSE);
                break;
            case TcpListener::Accepted::TimedOut:
                break;
            case TcpListener::Accepted::Connection:
                if (state->options.allowed.allows(peer))
                    start_handler(std::move(conn), peer, state);
                else
                    state->closed_unserved(Refused::NotAllowed, peer);  // `conn` closes here
                break;
        }
    }
}

}  // namespace

void PublishedPage::publish(const std::string& text) {
    // Compressed before the lock is taken, so readers do not wait for it. One of the two members
    // is filled: the compressed page, or the plain text when compression failed.
    auto compressed = OpenGzip::compress(text);
    if (!compressed) diag_log().error("metrics: the page is kept uncompressed", compressed.error());
    auto page = std::make_shared<const MetricsText>(
        compressed ? MetricsText{{}, std::move(*compressed)} : MetricsText{text, nullptr});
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
    // Opened first, so a failure returns before the loop's thread is started. The listener must be
    // in the State before that thread runs, as the loop uses it at once.
    auto listener = TcpListener::open(host, port, BACKLOG);
    if (!listener) return listener.failure();
    auto state = std::make_shared<State>(std::move(options), std::move(page));
    state->listener = *listener;
    state->loop = WorkerThread([state] { accept_loop(state); });
    return std::unique_ptr<MetricsEndpoint>(new MetricsEndpoint(state));
}

MetricsEndpoint::~MetricsEndpoint() {
    // Stop is set before the listener closes, so the loop finds it set however its accept ends.
    // Handlers are not waited for: `page`, `live` and `security` must stay usable until the last
    // of them is done.
    state_->stop.set();
    state_->listener->close();
    if (!state_->loop.join_for(STOP_WAIT))
        diag_log().warning("metrics endpoint: the accept loop did not end in time");
}

int MetricsEndpoint::port() const {
    return state_->listener->port();
}
