#include "discovery/ping_sweep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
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
        return changed.wait_for(lock, 10s, [&] { return released[ip]; });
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
        PingSweep sweep = ping_sweep(
            {"10.0.0.1", "10.0.0.2"}, [s = stop.get()] { return s->is_set(); },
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
