/*
 * Asks many hosts for their NetBIOS node status over one UDP socket and hands each answer to the
 * caller waiting for it. start() files an entry and sends the request; the receiver thread repeats
 * it to silent hosts, matches replies to entries and wakes take(). Entries, resend queue and flags
 * are shared under one mutex, which the receiver releases while it waits on or reads the socket.
 * One condition variable serves both sides: it tells the receiver of new work, and takers of an
 * answer, a stop or a failure.
 */
#include "discovery/netbios_lookup.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/ip_address.h"
#include "common/os_error.h"
#include "common/socket.h"
#include "common/socket_calls.h"
#include "common/worker_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
// How long the receiver waits at a time, and so how late it notices a stop or a resend.
constexpr auto SLICE = std::chrono::milliseconds(50);
// A node status reply names at most 255 names of 18 bytes each.
constexpr std::size_t RECEIVE_BUFFER = 8192;
constexpr auto RECEIVER_END_WAIT = std::chrono::milliseconds(200);

// Drawn once per State; later requests count up from it. Without a random source the clock
// supplies the start value.
std::uint16_t first_transaction_id() {
    try {
        std::random_device random;
        return static_cast<std::uint16_t>(random());
    } catch (const std::exception&) {
        diag_log().error("NetBIOS names: no random transaction ids");
        return static_cast<std::uint16_t>(Clock::now().time_since_epoch().count());
    }
}

}  // namespace

// The receiver's closure holds a shared_ptr to this too, so the mutex, socket and entries stay
// alive while that thread is still finishing.
struct NetbiosLookups::State {
    struct Entry {
        socket_calls::Address to;
        std::uint16_t id = 0;
        Clock::time_point started{};
        // True with an empty info means that a matching reply came but held nothing usable; the
        // wait is over all the same.
        bool answered = false;
        std::optional<NetbiosInfo> info;
    };

    std::chrono::milliseconds limit{};
    std::uint16_t port = 0;
    Socket socket;
    WorkerThread receiver;

    std::mutex mutex;
    std::condition_variable changed;
    std::unordered_map<std::uint32_t, Entry> entries;  // by IPv4 address, host order
    std::deque<std::uint32_t> resends;                 // in start order, so by resend time
    // Until this moment the receiver has to keep polling the socket; after it, with no resend
    // queued, it can sleep.
    Clock::time_point last_end{};                      // of the latest start's limit
    std::uint16_t next_id = first_transaction_id();
    bool usable = false;  // a socket and a receiver
    bool stopped = false;
    bool send_failed = false;

    // Under the lock.
    void send(const Entry& entry) {
        // A resend carries the same id as the first request, so a late reply to either one
        // matches.
        const auto request = netbios::node_status_request(entry.id);
        if (socket_calls::send_to(socket.native(), entry.to, request.data(), request.size()) >= 0 ||
            send_failed)
            return;
        send_failed = true;  // the first failure tells why; the others would say the same
        diag_log().error("NetBIOS names: a node status request to " +
                             socket_calls::peer_of(entry.to).text() + " was not sent",
                         socket_failure("sending").message);
    }

    // Under the lock: every take ends, now and later.
    void fail(const std::string& what, const std::string& reason) {
        diag_log().error("NetBIOS names: " + what, reason);
        usable = false;
        changed.notify_all();
    }

    // Under the lock: the resends that are due; when the next one is.
    std::optional<Clock::time_point> resend_due(Clock::time_point now) {
        // All entries share one limit, so the front of the queue is always the next one due. With
        // a limit of 1000 ms, a host started at t is asked again from t + 500 ms if it is still
        // silent. Entries are never erased, so the find succeeds.
        while (!resends.empty()) {
            const auto found = entries.find(resends.front());
            const auto at = found->second.started + limit / 2;
            if (at > now) return at;
            if (!found->second.answered) send(found->second);
            resends.pop_front();
        }
        return std::nullopt;
    }

    void answer(std::uint32_t from, std::span<const std::uint8_t> reply) {
        const auto found = entries.find(from);
        if (found == entries.end() || found->second.answered || reply.size() < 2) return;
        Entry& entry = found->second;
        // The id is the first two bytes, high byte first: 0x12 0x34 is 0x1234. It is compared
        // before the entry is marked, so a stray datagram does not end the host's wait.
        if ((reply[0] << 8 | reply[1]) != entry.id) return;  // not the question asked
        entry.answered = true;
        entry.info = netbios::parse_node_status(reply, entry.id);
        changed.notify_all();
    }

    // The receiver thread: owns the socket's reading until a stop.
    void receive_all() {
        std::vector<std::uint8_t> buffer(RECEIVE_BUFFER);
        std::unique_lock lock(mutex);
        while (!stopped && usable) {
            const auto now = Clock::now();
            const auto next_resend = resend_due(now);
            if (now >= last_end && !next_resend) {  // nothing is waited for
                // Sleeps without a timeout until start(), stop() or fail() notifies. The mutex is
                // held from the tests to the wait, so a notification between them cannot be lost.
                changed.wait(lock);
                continue;
            }
            auto wait = SLICE;
            // Rounded up because rounding down would turn the last 0.4 ms into a wait of 0 ms and
            // make the loop spin until the resend is due.
            if (next_resend)
                wait = std::min(wait,
                                std::chrono::ceil<std::chrono::milliseconds>(*next_resend - now));
            lock.unlock();
            const int ready = wait_socket(socket.native(), false, wait);
            // The error is fetched before the mutex is taken again, as a later system call could
            // overwrite it.
            const bool failed = ready < 0 && !socket_call_interrupted(last_socket_error());
            const auto reason = failed ? socket_failure("waiting").message : std::string();
            lock.lock();
            if (failed) {
                fail("waiting for node status replies failed", reason);
                return;
            }
            // On a timeout or an interrupted call the loop goes round to look at the flags and the
            // resends again.
            if (ready <= 0) continue;
            if (!read_waiting(buffer, lock)) return;
        }
    }

    // Every datagram waiting, each matched under the lock; false when the socket failed.
    bool read_waiting(std::vector<std::uint8_t>& buffer, std::unique_lock<std::mutex>& lock) {
        // The lock is held on entry and on return but released around each receive, so start() and
        // take() can get in between datagrams.
        for (;;) {
            lock.unlock();
            std::size_t got = 0;
            socket_calls::Address from;
            const auto received = socket_calls::receive_from(socket.native(), buffer.data(),
                                                             buffer.size(), got, from);
            const auto reason = received == socket_calls::Received::Failed
                                    ? socket_failure("receiving").message
                                    : std::string();
            lock.lock();
            switch (received) {
                case socket_calls::Received::Datagram:
                    if (!from.ipv6)
                        answer(socket_calls::peer_of(from).ipv4,
                               std::span<const std::uint8_t>(buffer.data(), got));
                    break;
                case socket_calls::Received::NoneWaiting:
                    return true;
                case socket_calls::Received::Skipped:  // a port unreachable, and the like
                    break;
                case socket_calls::Received::Failed:
                    fail("receiving node status replies failed", reason);
                    return false;
            }
        }
    }
};

NetbiosLookups::NetbiosLookups(std::chrono::milliseconds limit, std::uint16_t port)
    : state_(std::make_shared<State>()) {
    state_->limit = limit;
    state_->port = port;
    state_->socket.reset(socket_calls::open(false, socket_calls::Kind::Datagram));
    // On this and the next early return usable stays false, so start() files nothing and take()
    // finds no entry to wait for.
    if (!state_->socket.is_open()) {
        diag_log().error("NetBIOS names: no UDP socket", socket_failure("socket").message);
        return;
    }
    const auto any = socket_calls::numeric_address("0.0.0.0", 0);
    if (!any || !socket_calls::bind_to(state_->socket.native(), *any)) {
        diag_log().error("NetBIOS names: no local port",
                         any ? socket_failure("bind").message : any.error());
        return;
    }
    std::lock_guard lock(state_->mutex);  // the receiver begins once this is done
    try {
        // receive_all() locks the mutex first, so it cannot test usable before the next line sets
        // it; otherwise it could see false and end at once.
        state_->receiver = WorkerThread([state = state_] { state->receive_all(); });
        state_->usable = true;
    } catch (const std::exception&) {
        diag_log().error("NetBIOS names: no receiver thread");
    }
}

NetbiosLookups::~NetbiosLookups() {
    stop();
    // The receiver shares the state, so it may outlast this; it rarely needs more than a slice.
    state_->receiver.join_for(RECEIVER_END_WAIT);
}

void NetbiosLookups::start(const std::string& ipv4) {
    unsigned address = 0;
    if (!parse_ipv4(ipv4, address)) return;
    auto to = socket_calls::numeric_address(ipv4, state_->port);
    if (!to) return;
    std::lock_guard lock(state_->mutex);
    if (!state_->usable || state_->stopped || state_->entries.contains(address)) return;
    State::Entry& entry = state_->entries[address];
    entry.to = *to;
    // The id wraps from 65535 to 0. A repeated id causes no mix-up, because replies are looked up
    // by sender address first.
    entry.id = state_->next_id++;
    entry.started = Clock::now();
    state_->last_end = entry.started + state_->limit;
    state_->resends.push_back(address);
    state_->send(entry);
    // Takers wait on the same variable, so notify_one could wake one of them and leave the
    // receiver asleep.
    state_->changed.notify_all();
}

std::optional<NetbiosInfo> NetbiosLookups::take(const std::string& ip) {
    unsigned address = 0;
    if (!parse_ipv4(ip, address)) return std::nullopt;
    std::unique_lock lock(state_->mutex);
    const auto found = state_->entries.find(address);
    if (found == state_->entries.end()) return std::nullopt;
    // The reference stays valid through the wait: inserting into an unordered_map does not move
    // its elements, and no entry is erased.
    const State::Entry& entry = found->second;
    // The deadline counts from the start of the host, not from this call: with a limit of 1000 ms,
    // a host started 700 ms ago is waited for 300 ms more.
    state_->changed.wait_until(lock, entry.started + state_->limit, [&] {
        return entry.answered || state_->stopped || !state_->usable;
    });
    return entry.answered ? entry.info : std::nullopt;
}

void NetbiosLookups::stop() {
    std::lock_guard lock(state_->mutex);
    // Set under the lock, so a thread about to wait cannot miss it. A receiver inside a socket
    // wait sees it when that slice ends.
    state_->stopped = true;
    state_->changed.notify_all();
}
