#include "discovery/reverse_dns_lookups.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>

#include "common/diagnostic_log.h"
#include "common/native_thread.h"

namespace {

using Clock = std::chrono::steady_clock;
// The resolver and the system's name services it calls want more than a pinger's stack.
constexpr std::size_t LOOKUP_STACK_BYTES = 512 * 1024;

}  // namespace

struct ReverseDnsLookups::State {
    enum class Phase { Queued, Running, Done };
    struct Entry {
        Phase phase = Phase::Queued;
        Clock::time_point began{};
        std::optional<std::string> name;
    };

    Resolve resolve;
    std::size_t at_once = 1;
    std::chrono::milliseconds limit{};

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> queue;
    std::unordered_map<std::string, Entry> entries;
    std::size_t threads = 0;  // alive, blocked ones included
    std::size_t stuck = 0;    // alive but past their lookup's time
    std::size_t silent_in_a_row = 0;
    bool closed = false;
    bool given_up = false;

    // Under the lock: every waiting lookup ends without a name.
    void drop_queue() {
        for (const auto& ip : queue) entries[ip].phase = Phase::Done;
        queue.clear();
    }

    // Under the lock: one more lookup without an answer.
    void count_silent() {
        if (++silent_in_a_row < at_once || given_up) return;
        given_up = true;
        drop_queue();
        diag_log().warning("reverse DNS: " + std::to_string(silent_in_a_row) +
                           " lookups in a row got no answer within " +
                           std::to_string(limit.count()) +
                           " ms; no more names are asked of the resolver in this scan");
    }

    // Under the lock: threads for the waiting lookups, up to `at_once` that are not stuck, and
    // never more than twice that alive.
    void pump(const std::shared_ptr<State>& self) {
        for (std::size_t started = 0;
             started < queue.size() && threads - stuck < at_once && threads < 2 * at_once;
             ++started) {
            try {
                start_detached_thread([self] { self->work(); }, LOOKUP_STACK_BYTES);
                ++threads;
            } catch (const std::exception&) {
                diag_log().error("reverse DNS: no thread for a lookup");
                if (threads == 0) drop_queue();
                return;
            }
        }
    }

    void work() {
        std::unique_lock lock(mutex);
        while (!closed && !given_up && !queue.empty()) {
            const std::string ip = queue.front();
            queue.pop_front();
            entries[ip].phase = Phase::Running;
            entries[ip].began = Clock::now();
            lock.unlock();
            socket_calls::ReverseName found;
            try {
                found = resolve(ip);
            } catch (...) {
                diag_log().error("reverse DNS of " + ip + " failed");
            }
            lock.lock();
            Entry& entry = entries[ip];
            if (entry.phase == Phase::Done) {
                --stuck;  // a take gave it up already; another thread took its turn
                if (threads - stuck > at_once) break;
                continue;
            }
            entry.phase = Phase::Done;
            using Outcome = socket_calls::ReverseName::Outcome;
            if (found.outcome == Outcome::Named) entry.name = found.name;
            if (found.outcome == Outcome::NoAnswer) {
                count_silent();
            } else {
                silent_in_a_row = 0;
                if (found.outcome == Outcome::Failed && !found.reason.empty())
                    diag_log().error("reverse DNS of " + ip + " failed", found.reason);
            }
            changed.notify_all();
        }
        --threads;
        changed.notify_all();
    }
};

ReverseDnsLookups::ReverseDnsLookups(Resolve resolve, std::size_t at_once,
                                     std::chrono::milliseconds limit)
    : state_(std::make_shared<State>()) {
    state_->resolve = std::move(resolve);
    state_->at_once = std::max<std::size_t>(1, at_once);
    state_->limit = limit;
}

ReverseDnsLookups::~ReverseDnsLookups() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->drop_queue();
    state_->changed.notify_all();
}

void ReverseDnsLookups::start(const std::string& ip) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed || state_->entries.count(ip)) return;
    State::Entry& entry = state_->entries[ip];
    if (state_->given_up) {
        entry.phase = State::Phase::Done;
        return;
    }
    state_->queue.push_back(ip);
    state_->pump(state_);
}

std::optional<std::string> ReverseDnsLookups::take(const std::string& ip, const StopEvent* stop) {
    const auto asked = Clock::now();
    std::unique_lock lock(state_->mutex);
    for (;;) {
        const auto found = state_->entries.find(ip);
        if (found == state_->entries.end()) return std::nullopt;
        State::Entry& entry = found->second;
        if (entry.phase == State::Phase::Done) return entry.name;
        if (stop && stop->is_set()) return std::nullopt;
        const auto now = Clock::now();
        // Past its time, or the resolver counted as dead meanwhile: its thread goes on until the
        // resolver returns.
        if (entry.phase == State::Phase::Running &&
            (now >= entry.began + state_->limit || state_->given_up)) {
            entry.phase = State::Phase::Done;
            ++state_->stuck;
            state_->count_silent();
            state_->pump(state_);
            return std::nullopt;
        }
        if (entry.phase == State::Phase::Queued && now >= asked + state_->limit) {
            entry.phase = State::Phase::Done;
            std::erase(state_->queue, ip);
            return std::nullopt;
        }
        // Short slices: the stop request is not this lock's to wake on.
        state_->changed.wait_for(lock, std::chrono::milliseconds(50));
    }
}

bool ReverseDnsLookups::gave_up() const {
    std::lock_guard lock(state_->mutex);
    return state_->given_up;
}

socket_calls::ReverseName ReverseDnsLookups::system_resolve(const std::string& ip) {
    const auto address = socket_calls::numeric_address(ip, 0);
    if (!address) {
        socket_calls::ReverseName failed;
        failed.reason = address.error();
        return failed;
    }
    return socket_calls::reverse_name(*address);
}
