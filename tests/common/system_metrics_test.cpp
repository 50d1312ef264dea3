#include "common/system_metrics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Two agents' SYSINFO requests at once: each reading measures its own stretch, so counters that
// go up by the same busy share every time always give that share, never 0 or a baseline moved
// back.
TEST(CpuLoadMeter, ReadingsFromSeveralThreadsEachMeasureTheirOwnStretch) {
    std::atomic<unsigned long long> ticks{0};
    CpuLoadMeter meter([&] {
        const unsigned long long t = ticks.fetch_add(1) + 1;
        std::this_thread::yield();         // room for another reading to come between
        return CpuTimes{t * 75, t * 100};  // a quarter of every stretch is busy
    });
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (int i = 0; i < 5000; ++i)
                if (meter.percent() != 25.0) ++wrong;
        });
    for (auto& t : readers) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CpuLoadMeter, CountersThatGoBackDoNotMoveTheBaseline) {
    std::vector<CpuTimes> readings{{0, 0}, {50, 100}, {10, 20}, {100, 200}};
    std::size_t next = 0;
    CpuLoadMeter meter([&] { return readings[next++]; });
    EXPECT_EQ(meter.percent(), 50.0);
    EXPECT_EQ(meter.percent(), 0.0);   // went back: no reading
    EXPECT_EQ(meter.percent(), 50.0);  // measured from {50, 100}
}
