// The sweep that asks the system for each neighbour (Windows' SendARP), with a resolver that
// stands in for the system: the real one is Windows' own and is reached under Wine.
#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "common/ip_address.h"
#include "discovery/neighbour_sweep.h"

using testing::ElementsAre;

namespace {

// The base is kept as a number, so the resolvers below get a host's offset by subtracting it from
// the address they are asked for.
ArpNetwork network(const char* base, std::uint64_t size) {
    unsigned address = 0;
    parse_ipv4(base, address);
    return {address, size};
}

}  // namespace

TEST(NeighbourSweep, AnswersComeInAddressOrderOnTheCallingThreadAtMostParallelAtOnce) {
    const ArpNetwork ten = network("10.0.0.0", 12);
    // busy counts the resolver calls running now, most the highest count reached.
    std::atomic<int> busy{0}, most{0};
    const auto resolve = [&](std::uint32_t address) -> Result<std::optional<std::string>> {
        const int now = ++busy;
        // Raises most to now without a lock. A failed exchange reloads seen, so the loop ends once
        // this thread has stored its value or another has stored one at least as high: with now at
        // 3 and 4 just stored, 3 > 4 is false.
        for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
        }
        // Keeps the calls long enough to overlap; if each ended at once, the limit of four would
        // hardly be put to the test.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        --busy;
        const std::uint32_t offset = address - ten.base;
        // An empty optional means the address was asked and nobody answered, which is not a
        // failure.
        if (offset % 3 != 0) return std::optional<std::string>();
        return std::optional<std::string>("02:00:00:00:00:0" + std::to_string(offset));
    };
    const auto caller = std::this_thread::get_id();
    std::set<std::string> heard;
    // The listener fills a plain set without a lock, which holds only because it runs on this
    // thread.
    const ArpSweep sweep = neighbour_sweep(
        network("10.0.0.0", 12), resolve,
        [&](const ArpEntry& answer) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            heard.insert(answer.ip);
        },
        0, 4);
    EXPECT_EQ(sweep.failure, "");
    std::vector<std::string> ips;
    for (const auto& e : sweep.entries) ips.push_back(e.ip);
    // Offsets 0, 3, 6 and 9 answer. The workers may finish in another order, but the entries are
    // sorted by address.
    EXPECT_THAT(ips, ElementsAre("10.0.0.0", "10.0.0.3", "10.0.0.6", "10.0.0.9"));
    EXPECT_EQ(heard, std::set<std::string>(ips.begin(), ips.end()));
    EXPECT_LE(most.load(), 4);
}

TEST(NeighbourSweep, FailsOnlyWhenTheSystemCouldAskAboutNoAddress) {
    struct Case {
        const char* name;
        std::uint32_t refused_below;  // offsets below this are refused
        std::string failure;
        std::size_t entries;
    };
    // Of four addresses, refusing those below offset 2 leaves 2 and 3 to answer, so there are two
    // entries and no failure. Refusing all four reports the text of offset 0.
    for (const Case& c : {Case{"all refused", 4, "not supported (0)", 0},
                          Case{"some refused", 2, "", 2}, Case{"none refused", 0, "", 4}}) {
        const auto base = network("192.168.7.0", 4);
        std::atomic<int> thrown{0};
        const ArpSweep sweep = neighbour_sweep(
            base,
            [&](std::uint32_t address) -> Result<std::optional<std::string>> {
                const std::uint32_t offset = address - base.base;
                if (offset < c.refused_below) {
                    // The first call for offset 1 throws instead of returning a Failure, so an
                    // exception from the resolver must count as a refusal of that address and not
                    // end the sweep.
                    if (offset == 1 && thrown++ == 0) throw std::runtime_error("not supported (1)");
                    return Failure{"not supported (" + std::to_string(offset) + ")"};
                }
                return std::optional<std::string>("aa:bb:cc:dd:ee:0" + std::to_string(offset));
            },
            {}, 0, 1);
        EXPECT_EQ(sweep.failure, c.failure) << c.name;
        EXPECT_EQ(sweep.entries.size(), c.entries) << c.name;
    }
}

TEST(NeighbourSweep, PacingSpreadsTheRequestsOverTheirTime) {
    const auto start = std::chrono::steady_clock::now();
    const ArpSweep sweep = neighbour_sweep(
        network("10.1.0.0", 11),
        [](std::uint32_t) -> Result<std::optional<std::string>> {
            return std::optional<std::string>();
        },
        {}, 100, 8);  // 11 requests at 100 per second: the last one starts after 100 ms
    // Eleven requests have ten gaps of 10 ms between them. Only the lower bound is checked, since
    // a busy machine can make the sweep longer but not shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(sweep.entries.empty());
    EXPECT_EQ(sweep.failure, "");
}

TEST(NeighbourSweep, AnAnswerThatThrowsEndsTheSweepAfterTheCallsInHand) {
    // The workers use this local by reference, so they must have ended before the sweep throws to
    // its caller.
    std::atomic<int> calls{0};
    EXPECT_THROW(neighbour_sweep(
                     network("10.2.0.0", 4096),
                     [&](std::uint32_t) -> Result<std::optional<std::string>> {
                         ++calls;
                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                         return std::optional<std::string>("02:00:00:00:00:01");
                     },
                     [](const ArpEntry&) { throw std::runtime_error("listener failed"); }, 0, 2),
                 std::runtime_error);
    // How many calls were made before the listener's exception took effect depends on timing, so
    // the test asks only that the sweep stopped short of the whole network.
    EXPECT_LT(calls.load(), 4096);
}
