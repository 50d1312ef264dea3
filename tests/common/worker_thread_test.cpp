#include "common/worker_thread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "common/diagnostic_log.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

TEST(WorkerThreads, AFailureEndsOnlyItsThreadAndLeavesOneRecordWithTypeMessageAndPlace) {
    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    WorkerSet workers;
    std::atomic<bool> next_ran{false};
    workers.spawn([] { throw std::runtime_error("counter file vanished"); });
    int raised_on = 0;
    workers.spawn([&raised_on] {
        raised_on = __LINE__ + 1;
        throw NorvaneError("share unreachable");
    });
    workers.spawn([&] { next_ran = true; });
    ASSERT_TRUE(workers.wait_idle(10s));
    diag_log().close();
    const std::string log = read_text(dir / "norvane.log");
    EXPECT_TRUE(next_ran);
    EXPECT_THAT(log, HasSubstr(" ERROR worker thread failed\n  Type: std::runtime_error\n"
                               "  Message: counter file vanished\n"
                               "  Where: src/common/worker_thread.h:"));
    EXPECT_THAT(log, HasSubstr(" ERROR worker thread failed\n  Type: NorvaneError\n"
                               "  Message: share unreachable\n"
                               "  Where: tests/common/worker_thread_test.cpp:" +
                               std::to_string(raised_on)));
}

TEST(WorkerThreads, AThreadTheSystemRefusesIsReportedToTheCallerAndNotCounted) {
    WorkerSet workers([](std::function<void()>, std::size_t) {
        throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
    });
    EXPECT_THROW(workers.spawn([] {}), std::system_error);
    EXPECT_EQ(workers.live(), 0);
    EXPECT_TRUE(workers.wait_idle(0s));
}
