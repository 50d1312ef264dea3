#include "discovery/ping_sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

#include "common/stop_event.h"
#include "support/line_collector.h"

using namespace std::chrono_literals;

namespace {

// Pings that answer only when the test says so.
struct HeldAnswers {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, bool> released;

    bool wait(const std::string& ip) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 60s, [&] { return released[ip]; });
    }
    void release(const std::string& ip) {
        {
            std::lock_guard lock(mutex);
            released[ip] = true;
        }
        changed.notify_all();
    }
};

}  // namespace

// The command line returns while slow pingers still wait: a late answer joins the list while
// the scan walks it, and one that comes after the scan is done calls nothing of the caller's
// (whose stop flag and output are gone by then; AddressSanitizer would see any touch).
TEST(PingSweep, APingerThatOutlivesTheScanTouchesNothingOfTheCaller) {
    auto held = std::make_shared<HeldAnswers>();
    auto calls_after_end = std::make_shared<std::atomic<int>>(0);
    auto in_flight = std::make_shared<int>(0);  // the pingers' copies of ping_one hold it
    const std::weak_ptr<int> pingers_left = in_flight;
    auto stop = std::make_unique<StopEvent>();
    auto lines = std::make_unique<LineCollector>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    {
        // A limit far below the held pings': the sweep goes on without them.
        PingSweep sweep = ping_sweep(
            {"10.0.0.1", "10.0.0.2"}, 50ms, [s = stop.get()] { return s->is_set(); },
            [held, in_flight](const std::string& ip) { return held->wait(ip); },
            [l = lines.get(), ended, calls_after_end](const std::string& ip) {
                if (*ended) ++*calls_after_end;
                (*l)(ip);
            });
        EXPECT_EQ(sweep.at(0), std::nullopt) << "both still waiting when the sweep returns";
        held->release("10.0.0.1");
        for (int i = 0; i < 10'000 && !sweep.at(0); ++i) std::this_thread::sleep_for(1ms);
        EXPECT_EQ(sweep.at(0), "10.0.0.1") << "a late answer joins while the scan walks";
        EXPECT_TRUE(lines->wait_for("10.0.0.1", 10s));
        *ended = true;
    }  // the scan is done with the sweep
    in_flight.reset();
    stop.reset();
    lines.reset();
    held->release("10.0.0.2");
    for (int i = 0; i < 10'000 && !pingers_left.expired(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(pingers_left.expired()) << "the last pinger did not end";
    EXPECT_EQ(*calls_after_end, 0);
}

// Every answer that comes within a ping's time is in the list when the sweep returns, in every
// batch (201 pingers each), however late in that time it comes: here 0.3 s, later than any
// fixed short wait, as a slow host or a busy machine gives.
TEST(PingSweep, EveryAnswerWithinThePingsTimeIsListedWhenTheSweepReturns) {
    std::vector<std::string> ips;
    for (int i = 1; i <= 450; ++i)
        ips.push_back("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    std::atomic<int> logged{0};
    PingSweep sweep = ping_sweep(
        ips, 60s, [] { return false; },
        [](const std::string& ip) -> Result<bool> {
            std::this_thread::sleep_for(300ms);
            return ip.back() != '7';  // those ending in 7 stay silent
        },
        [&logged](const std::string&) { ++logged; });
    std::set<std::string> listed;
    for (std::size_t i = 0; sweep.at(i); ++i) listed.insert(*sweep.at(i));
    std::set<std::string> expected;
    for (const auto& ip : ips)
        if (ip.back() != '7') expected.insert(ip);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(logged, static_cast<int>(expected.size()));
}

// A stop request ends the waiting at once, however long the pings' limit: the scan is to end.
TEST(PingSweep, AStopEndsTheWaitForSlowPingsAtOnce) {
    auto held = std::make_shared<HeldAnswers>();
    StopEvent stop;
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(200ms);
        stop.set();
    });
    const auto started = std::chrono::steady_clock::now();
    {
        PingSweep sweep = ping_sweep(
            {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 120s, [&stop] { return stop.is_set(); },
            [held](const std::string& ip) { return held->wait(ip); }, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 30s)
            << "the sweep waited out the limit despite the stop";
        EXPECT_EQ(sweep.at(0), std::nullopt);
    }
    stopper.join();
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) held->release(ip);
}
