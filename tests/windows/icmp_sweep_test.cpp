// The in-process echo sweep through the system's ICMP echo service. The test program runs in a
// network namespace with only loopback: every 127.x address answers, nothing else is reachable.
#include <windows.h>

#include <gmock/gmock.h>

#include <chrono>
#include <thread>

#include "discovery/icmp_sweep.h"
#include "discovery/target_gate.h"

TEST(WindowsIcmpSweep, LoopbackAnswersAndAnUnreachableAddressStaysSilent) {
    IcmpSweepOptions options;
    options.timeout = std::chrono::milliseconds(300);
    std::atomic<std::size_t> asked{0};
    options.asked = &asked;
    const auto swept = icmp_sweep({"127.0.0.1", "127.0.0.2", "10.255.255.1", "127.0.0.3"}, options);
    ASSERT_TRUE(swept) << swept.error();
    EXPECT_EQ(swept->kind, IcmpSocketKind::EchoService);
    EXPECT_EQ(fast_engine_name(swept->kind), "fast (ICMP echo service)");
    ASSERT_EQ(swept->rtt_ms.size(), 4u);
    for (std::size_t i : {0u, 1u, 3u}) {
        ASSERT_TRUE(swept->rtt_ms[i]) << i;
        EXPECT_GE(*swept->rtt_ms[i], 0.0);
        EXPECT_LT(*swept->rtt_ms[i], 300.0);
    }
    EXPECT_FALSE(swept->rtt_ms[2]);
    EXPECT_EQ(asked, 4u);
    EXPECT_EQ(swept->sent, 5u) << "the silent one is asked once more";
}

// A target held by the gate is asked only once released; one never released is not asked.
TEST(WindowsIcmpSweep, HeldTargetsAreAskedOnlyOnceReleased) {
    TargetGate gate({false, true, true});
    gate.release(1);
    gate.close(true);
    IcmpSweepOptions options;
    options.timeout = std::chrono::milliseconds(300);
    options.gate = &gate;
    const auto swept = icmp_sweep({"127.0.0.1", "127.0.0.2", "127.0.0.3"}, options);
    ASSERT_TRUE(swept) << swept.error();
    EXPECT_TRUE(swept->rtt_ms[0]);
    EXPECT_TRUE(swept->rtt_ms[1]);
    EXPECT_FALSE(swept->rtt_ms[2]);
    EXPECT_EQ(swept->sent, 2u);
}

// A sweep stopped with requests still out gives them up at once instead of waiting for their
// time-out; their completions come later, on this thread, and touch nothing but their own kept
// buffers (198.51.100.0/24 is routed onto loopback here and never answers).
TEST(WindowsIcmpSweep, AStoppedSweepGivesUpItsRequestsAndTheirLateCompletionsTouchNothingElse) {
    StopEvent stop;
    IcmpSweepOptions options;
    options.timeout = std::chrono::seconds(3);
    options.retries = 0;
    options.stop = &stop;
    const std::size_t late_before = icmp_completions_after_close();
    std::thread stopper([&stop] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.set();
    });
    const auto started = std::chrono::steady_clock::now();
    const auto swept = icmp_sweep({"198.51.100.1", "198.51.100.2"}, options);
    const auto spent = std::chrono::steady_clock::now() - started;
    stopper.join();
    ASSERT_TRUE(swept) << swept.error();
    EXPECT_EQ(swept->sent, 2u);
    EXPECT_LT(spent, std::chrono::milliseconds(2500)) << "waited for the given-up requests";
    for (int i = 0; i < 80 && icmp_completions_after_close() < late_before + 2; ++i)
        ::SleepEx(100, TRUE);  // an alertable wait runs the completions queued to this thread
    EXPECT_EQ(icmp_completions_after_close(), late_before + 2);

    // The next sweep on this thread is not disturbed.
    IcmpSweepOptions again;
    again.timeout = std::chrono::milliseconds(300);
    const auto next = icmp_sweep({"127.0.0.1"}, again);
    ASSERT_TRUE(next) << next.error();
    EXPECT_TRUE(next->rtt_ms[0]);
}
