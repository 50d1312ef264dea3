/*
 * Resolves a range of addresses on several threads while the calling thread reports the answers.
 * The workers draw indexes from one atomic counter, call the resolver without holding a lock, and
 * post each result to the shared Outcomes under its mutex. The caller pops answers and runs the
 * callback with the mutex released. It stops once as many results are posted as there are
 * addresses, so a worker must count a failed address as well.
 */
#include "discovery/neighbour_sweep.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/ip_address.h"

namespace {

using Clock = std::chrono::steady_clock;

// What the resolving threads hand the calling thread.
struct Outcomes {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<std::uint32_t, std::string>> answers;  // address, MAC
    std::uint64_t finished = 0;
    std::uint64_t refused = 0;
    std::string first_refusal;
};

// An exception leaving a worker thread would end the process, so it becomes a Failure here and the
// address is still counted.
Result<std::optional<std::string>> ask(const NeighbourResolver& resolve, std::uint32_t address) {
    try {
        return resolve(address);
    } catch (const std::exception& e) {
        return Failure{e.what()};
    } catch (...) {
        return Failure{"an unexpected failure"};
    }
}

}  // namespace

ArpSweep neighbour_sweep(const ArpNetwork& network, const NeighbourResolver& resolve,
                         const std::function<void(const ArpEntry&)>& on_answer, double rate,
                         int parallel) {
    Outcomes outcomes;
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> abandoned{false};
    const auto start = Clock::now();
    const bool paced = rate > 0 && std::isfinite(rate);
    auto work = [&] {
        for (std::uint64_t i = next++; i < network.size && !abandoned; i = next++) {
            // Index i is due i / rate seconds after the start: at 50 per second, index 100 waits
            // until second 2. The times are absolute, so a slow call does not push later ones
            // back.
            if (paced)
                std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                          std::chrono::duration<double>(i / rate)));
            const auto address = static_cast<std::uint32_t>(network.base + i);
            const auto answer = ask(resolve, address);
            const std::lock_guard lock(outcomes.mutex);
            ++outcomes.finished;
            // A refusal means the system could not ask. An address that merely stayed silent holds
            // an empty optional and adds to the finished count alone.
            if (!answer && outcomes.refused++ == 0) outcomes.first_refusal = answer.error();
            if (answer && *answer) outcomes.answers.emplace_back(address, **answer);
            outcomes.changed.notify_one();
        }
    };

    // Declared after the state the workers use, so that unwinding joins them before that state is
    // destroyed.
    std::vector<std::jthread> threads;
    std::map<std::uint32_t, std::string> heard;
    try {
        // There are never more threads than addresses, and at least one: 254 addresses with
        // parallel 32 give 32 threads, 10 addresses give 10.
        const auto count = std::clamp<std::uint64_t>(network.size, 1, std::max(parallel, 1));
        for (std::uint64_t t = 0; t < count; ++t) threads.emplace_back(work);
        std::unique_lock lock(outcomes.mutex);
        for (;;) {
            outcomes.changed.wait(lock, [&] {
                return !outcomes.answers.empty() || outcomes.finished == network.size;
            });
            // The wait also ends when everything is finished, but answers still queued are handed
            // out before the loop does.
            if (outcomes.answers.empty()) break;
            auto [address, mac] = std::move(outcomes.answers.front());
            outcomes.answers.pop_front();
            lock.unlock();
            if (heard.emplace(address, mac).second && on_answer)
                on_answer({ipv4_text(address), mac});
            lock.lock();
        }
    } catch (...) {
        abandoned = true;  // the threads end after the call each has in hand
        throw;
    }
    // Joins the workers, after which the outcomes can be read without the lock.
    threads.clear();

    ArpSweep sweep;
    // The map is ordered by numeric address, so the entries come out ascending whatever order the
    // answers came in.
    for (const auto& [address, mac] : heard) sweep.entries.push_back({ipv4_text(address), mac});
    if (outcomes.refused == network.size) {
        sweep.failure = outcomes.first_refusal;
    } else if (outcomes.refused > 0) {
        diag_log().error("neighbour_sweep: " + std::to_string(outcomes.refused) + " of " +
                             std::to_string(network.size) + " addresses could not be asked",
                         outcomes.first_refusal);
    }
    return sweep;
}
