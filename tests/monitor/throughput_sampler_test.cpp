#include "monitor/throughput_sampler.h"
#include "monitor/rx_counter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "monitor/traffic_buffer.h"

using testing::DoubleEq;
using testing::ElementsAre;

namespace {

// Hands out scripted counter values; an empty optional throws like an unreadable counter.
class FedCounter : public RxByteCounter {
  public:
    explicit FedCounter(std::deque<std::optional<std::uint64_t>> values)
        : values_(std::move(values)) {}
    std::uint64_t read() override {
        ++reads;
        if (values_.empty()) throw std::runtime_error("counter exhausted");
        const auto v = values_.front();
        values_.pop_front();
        if (!v) throw std::runtime_error("interface table unavailable");
        return *v;
    }
    int reads = 0;

  private:
    std::deque<std::optional<std::uint64_t>> values_;
};

struct Sample {
    double raw, smoothed;
};

// Drives the real loop with a fed counter and a scripted clock: every sleep is recorded, and
// the loop ends once the wanted number of samples or sleeps has passed.
struct SamplerRig {
    std::atomic<bool> running{true}, monitoring{true};
    std::atomic<double> interval{0.5}, alpha{0.25};
    std::optional<double> ema;
    std::vector<Sample> delivered;
    std::vector<std::string> lines;
    std::vector<double> sleeps;
    std::function<void(std::size_t)> on_sleep;  // called with the sleep's index
    std::size_t max_samples = 1, max_sleeps = 50;

    void run(std::shared_ptr<RxByteCounter> counter) {
        SamplerContext ctx{running,
                           monitoring,
                           interval,
                           alpha,
                           ema,
                           std::move(counter),
                           [this](double r, double s) {
                               delivered.push_back({r, s});
                               if (delivered.size() >= max_samples) running = false;
                           },
                           [this](const std::string& l) { lines.push_back(l); },
                           [this](std::chrono::duration<double> d) {
                               sleeps.push_back(d.count());
                               if (on_sleep) on_sleep(sleeps.size() - 1);
                               if (sleeps.size() >= max_sleeps) running = false;
                           }};
        precision_pulse_loop(ctx);
    }
};

}  // namespace

TEST(ThroughputSampler, FirstSampleIsTakenUnchangedAfterAnInitialSleep) {
    SamplerRig rig;
    rig.run(std::make_shared<FedCounter>(
        std::deque<std::optional<std::uint64_t>>{1000, 1000 + 1'048'576}));
    ASSERT_EQ(rig.delivered.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.delivered[0].raw, 2048.0);  // 1 MiB in 0.5 s
    EXPECT_DOUBLE_EQ(rig.delivered[0].smoothed, 2048.0);
    EXPECT_THAT(rig.sleeps, ElementsAre(0.5, 0.5));
}

TEST(ThroughputSampler, BlendsWithAlphaAndCountsABackwardCounterAsZero) {
    SamplerRig rig;
    rig.ema = 100.0;
    rig.max_samples = 2;
    // second sample: the counter went backwards
    rig.run(std::make_shared<FedCounter>(std::deque<std::optional<std::uint64_t>>{0, 0, 5000, 10}));
    ASSERT_EQ(rig.delivered.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.delivered[0].raw, 0.0);
    EXPECT_DOUBLE_EQ(rig.delivered[0].smoothed, 75.0);
    EXPECT_DOUBLE_EQ(rig.delivered[1].raw, 0.0);
    EXPECT_DOUBLE_EQ(rig.delivered[1].smoothed, 56.25);
}

TEST(ThroughputSampler, IntervalMovedDuringASampleDividesThatSampleByTheNewValue) {
    SamplerRig rig;
    rig.max_samples = 2;
    rig.on_sleep = [&](std::size_t i) {
        if (i == 1) rig.interval = 1.0;  // during the first sample's sleep
    };
    rig.run(std::make_shared<FedCounter>(std::deque<std::optional<std::uint64_t>>{
        0, 1'048'576, 1'048'576, 1'048'576 + 2 * 1'048'576}));
    ASSERT_EQ(rig.delivered.size(), 2u);
    EXPECT_DOUBLE_EQ(rig.delivered[0].raw, 1024.0);  // slept 0.5 s, divided by 1.0
    EXPECT_DOUBLE_EQ(rig.delivered[1].raw, 2048.0);
    EXPECT_THAT(rig.sleeps, ElementsAre(0.5, 0.5, 1.0));
}

TEST(ThroughputSampler, IdleWhileNotMonitoringWithoutReadingTheCounter) {
    SamplerRig rig;
    rig.monitoring = false;
    rig.max_sleeps = 4;
    auto counter = std::make_shared<FedCounter>(std::deque<std::optional<std::uint64_t>>{});
    rig.run(counter);
    EXPECT_EQ(counter->reads, 0);
    EXPECT_TRUE(rig.delivered.empty());
    EXPECT_THAT(rig.sleeps, ElementsAre(0.5, 0.2, 0.2, 0.2));
}

TEST(ThroughputSampler, SampleBegunIsDeliveredAfterAPauseButNotAfterShutdown) {
    SamplerRig paused;
    paused.on_sleep = [&](std::size_t i) {
        if (i == 1) paused.monitoring = false;
    };
    paused.run(std::make_shared<FedCounter>(std::deque<std::optional<std::uint64_t>>{0, 1024}));
    EXPECT_EQ(paused.delivered.size(), 1u);

    SamplerRig closing;
    closing.on_sleep = [&](std::size_t i) {
        if (i == 1) closing.running = false;
    };
    closing.run(std::make_shared<FedCounter>(std::deque<std::optional<std::uint64_t>>{0, 1024}));
    EXPECT_TRUE(closing.delivered.empty());
}

TEST(ThroughputSampler, FailureIsReportedAndTheLoopGoesOnWithTheOldAverage) {
    SamplerRig rig;
    rig.ema = 10.0;
    rig.run(
        std::make_shared<FedCounter>(std::deque<std::optional<std::uint64_t>>{std::nullopt, 0, 0}));
    EXPECT_THAT(rig.lines, ElementsAre("Sampler error: interface table unavailable"));
    ASSERT_EQ(rig.delivered.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.delivered[0].smoothed, 7.5);  // blended into the kept 10.0
    EXPECT_THAT(rig.sleeps, ElementsAre(0.5, 0.5, 0.5));
}

TEST(ThroughputSampler, RealCounterOfThisMachineReadsAndGrows) {
    const auto counter = system_rx_counter();
    const auto a = counter->read();
    EXPECT_GE(counter->read(), a);
}

TEST(GraphRange, HeadroomIsTwoUpToTenThenTwentyPercent) {
    struct Case {
        double largest, upper;
    };
    for (const auto& c : {Case{0.1, 2.1}, Case{5.0, 7.0}, Case{10.0, 12.0}, Case{50.0, 60.0}}) {
        TrafficBuffer b(120, 0.1);
        b.append(c.largest);
        EXPECT_DOUBLE_EQ(graph_y_range(b.values()).second, c.upper) << c.largest;
        EXPECT_DOUBLE_EQ(graph_y_range(b.values()).first, -0.5);
    }
}

TEST(TrafficBufferRing, KeepsTheNewest120) {
    TrafficBuffer b(120, 0.1);
    for (int i = 1; i <= 120; ++i) b.append(1000.0 + i);
    EXPECT_EQ(b.size(), 120u);
    EXPECT_DOUBLE_EQ(b[0], 1001.0);  // no initial 0.1 remains
    b.append(2000.0);
    EXPECT_DOUBLE_EQ(b[0], 1002.0);  // the first posted value has left too
    EXPECT_DOUBLE_EQ(b[119], 2000.0);
}

// Windows lists each adapter's filter instances beside it with the same counters, and
// virtual adapters carry traffic a physical one carries too: each byte counts once.
TEST(ReceivedBytes, EachAdapterCountsOnceAndPhysicalAdaptersBeforeVirtualOnes) {
    struct Row {
        const char* what;
        bool filter, loopback, tunnel, up, connector;
    };
    const std::vector<Row> machine{
        {"Ethernet", false, false, false, true, true},
        {"its filter instance", true, false, false, true, true},
        {"vEthernet (WSL)", false, false, false, true, false},
        {"a VPN adapter", false, false, false, true, false},
        {"loopback", false, true, false, true, false},
        {"a tunnel", false, false, true, true, false},
        {"Wi-Fi, down", false, false, false, false, true},
    };
    const auto rows_of = [](const std::vector<Row>& table, std::size_t skip) {
        std::vector<InterfaceCounterRow> rows;
        for (std::size_t i = skip; i < table.size(); ++i)
            rows.push_back({table[i].filter, table[i].loopback, table[i].tunnel, table[i].up,
                            1000 * (i + 1), table[i].connector, i + 1});
        return rows;
    };
    const auto keys = [](const std::vector<InterfaceReading>& readings) {
        std::vector<std::string> out;
        for (const auto& r : readings) out.push_back(r.key);
        return out;
    };
    EXPECT_THAT(keys(counted_adapters(rows_of(machine, 0))), ElementsAre("1"));
    // A virtual machine's adapters have no connector: all but loopback and tunnels count.
    std::vector<Row> guest(machine.begin() + 2, machine.end() - 1);
    EXPECT_THAT(keys(counted_adapters(rows_of(guest, 0))), ElementsAre("1", "2"));
    EXPECT_TRUE(counted_adapters({}).empty());
}

// An adapter's running total is a starting point, never traffic: the graph does not spike when
// one comes back up, appears, or has its counters reset.
TEST(ReceivedBytes, OnlyWhatEachInterfaceReceivedBetweenReadingsCounts) {
    ReceivedBytesTotal total;
    EXPECT_EQ(total.add({{"eth", 1'000'000}}), 0u);
    EXPECT_EQ(total.add({{"eth", 1'000'500}}), 500u);
    // Wi-Fi comes up with 5 GB received since boot.
    EXPECT_EQ(total.add({{"eth", 1'000'600}, {"wifi", 5'000'000'000}}), 600u);
    EXPECT_EQ(total.add({{"eth", 1'000'600}, {"wifi", 5'000'000'040}}), 640u);
    // Wi-Fi goes down, then comes back with more than before.
    EXPECT_EQ(total.add({{"eth", 1'000'700}}), 740u);
    EXPECT_EQ(total.add({{"eth", 1'000'700}, {"wifi", 5'000'900'000}}), 740u);
    // Ethernet's counters are reset.
    EXPECT_EQ(total.add({{"eth", 10}, {"wifi", 5'000'900'000}}), 740u);
    EXPECT_EQ(total.add({{"eth", 30}, {"wifi", 5'000'900'001}}), 761u);
    EXPECT_EQ(total.add({}), 761u);
}
