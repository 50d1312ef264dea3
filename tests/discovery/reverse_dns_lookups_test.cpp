#include "discovery/reverse_dns_lookups.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "discovery/discovery_engine.h"
#include "discovery/name_lookups.h"

using namespace std::chrono_literals;
using Outcome = socket_calls::ReverseName::Outcome;

namespace {

socket_calls::ReverseName named(const std::string& name) {
    return {Outcome::Named, name, {}};
}

// A resolver that keeps a lookup until the test lets it go (a dead resolver), counting how many
// are held at once. Shared: lookups given up end after the test.
struct HeldResolver {
    StopEvent released;
    std::atomic<int> inside{0}, most{0}, asked{0};

    static ReverseDnsLookups::Resolve of(const std::shared_ptr<HeldResolver>& r) {
        return [r](const std::string&) {
            ++r->asked;
            const int now = ++r->inside;
            for (int seen = r->most; now > seen && !r->most.compare_exchange_weak(seen, now);) {
            }
            r->released.wait_for(30s);
            --r->inside;
            return socket_calls::ReverseName{Outcome::NoAnswer, {}, {}};
        };
    }
};

template <class F>
std::chrono::milliseconds timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

}  // namespace

TEST(ReverseDnsLookups, NamesWhatTheResolverNamesAndNothingForTheRest) {
    ReverseDnsLookups lookups(
        [](const std::string& ip) -> socket_calls::ReverseName {
            if (ip == "10.0.0.1") return named("one.example");
            if (ip == "10.0.0.2") return {Outcome::NoName, {}, {}};
            if (ip == "10.0.0.3") return {Outcome::Failed, {}, "reverse lookup: broken"};
            throw std::runtime_error("a resolver that throws");
        },
        4, 2s);
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.1"})
        lookups.start(ip);
    EXPECT_EQ(lookups.take("10.0.0.1"), "one.example");
    EXPECT_EQ(lookups.take("10.0.0.2"), std::nullopt);
    EXPECT_EQ(lookups.take("10.0.0.3"), std::nullopt);
    EXPECT_EQ(lookups.take("10.0.0.4"), std::nullopt);
    EXPECT_EQ(lookups.take("10.0.0.9"), std::nullopt);  // never started: at once
    EXPECT_FALSE(lookups.gave_up());
}

// A resolver that never answers: a take waits about the limit, never more than `at_once` are
// asked at the same time, and after `at_once` silent lookups in a row the rest of the scan
// asks nothing more, so a hundred hosts cost about one limit, not a hundred.
TEST(ReverseDnsLookups, ADeadResolverCostsAboutOneLimitAndIsGivenUp) {
    const auto resolver = std::make_shared<HeldResolver>();
    {
        ReverseDnsLookups lookups(HeldResolver::of(resolver), 4, 300ms);
        for (int i = 1; i <= 100; ++i) lookups.start("10.0.1." + std::to_string(i));
        std::vector<std::optional<std::string>> names;
        const auto took = timed([&] {
            for (int i = 1; i <= 100; ++i)
                names.push_back(lookups.take("10.0.1." + std::to_string(i)));
        });
        EXPECT_THAT(names, testing::Each(std::nullopt));
        EXPECT_TRUE(lookups.gave_up());
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, 3s) << "each silent lookup waited on its own";
        EXPECT_LE(resolver->most.load(), 8) << "at most twice at_once held, stuck ones included";
        EXPECT_LE(resolver->asked.load(), 8);
        lookups.start("10.0.2.1");  // after giving up: nothing more is asked
        EXPECT_EQ(lookups.take("10.0.2.1"), std::nullopt);
        EXPECT_LE(resolver->asked.load(), 8);
    }
    resolver->released.set();  // the lookups given up end now, after their owner went
    for (int i = 0; i < 200 && resolver->inside > 0; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(resolver->inside.load(), 0);
}

TEST(ReverseDnsLookups, AStopRequestEndsATakeAtOnce) {
    const auto resolver = std::make_shared<HeldResolver>();
    StopEvent stop;
    {
        ReverseDnsLookups lookups(HeldResolver::of(resolver), 2, 20s);
        lookups.start("10.0.3.1");
        std::thread stopper([&stop] {
            std::this_thread::sleep_for(100ms);
            stop.set();
        });
        const auto took = timed([&] { EXPECT_EQ(lookups.take("10.0.3.1", &stop), std::nullopt); });
        stopper.join();
        EXPECT_LT(took, 5s);
    }
    resolver->released.set();
}

// One answer among silent ones keeps the resolver in use: only silence in a row gives it up.
TEST(ReverseDnsLookups, AnAnswerBetweenSilentLookupsKeepsTheResolver) {
    std::atomic<int> calls{0};
    ReverseDnsLookups lookups(
        [&calls](const std::string& ip) -> socket_calls::ReverseName {
            ++calls;
            if (std::stoi(ip.substr(ip.rfind('.') + 1)) % 3 == 0) return named("h" + ip);
            return {Outcome::NoAnswer, {}, {}};
        },
        3, 2s);
    for (int i = 1; i <= 30; ++i) {
        const std::string ip = "10.0.4." + std::to_string(i);
        lookups.start(ip);
        const auto name = lookups.take(ip);
        EXPECT_EQ(name, i % 3 == 0 ? std::optional<std::string>("h" + ip) : std::nullopt) << ip;
    }
    EXPECT_FALSE(lookups.gave_up());
    EXPECT_EQ(calls.load(), 30);
}

// The lookups a scan makes: none with the pre-scan off or without a resolver, none of DNS for
// loopback addresses (the network's resolver has nothing to say of them).
TEST(NameLookups, AskOnlyWhatTheSettingsAndTheAddressesAllow) {
    auto asked = std::make_shared<std::vector<std::string>>();
    auto mutex = std::make_shared<std::mutex>();
    DiscoveryProbes probes;
    probes.netbios_port = 0;
    probes.reverse_name = [asked, mutex](const std::string& ip) {
        std::lock_guard lock(*mutex);
        asked->push_back(ip);
        return named("n-" + ip);
    };
    StopEvent stop;
    const auto names_of = [&](DiscoverySettings::Values settings, const std::string& ip) {
        NameLookups lookups(probes, settings, stop);
        lookups.start(ip);
        HostRecord host;
        host.ip = ip;
        lookups.complete(host);
        return host.dns_name;
    };
    DiscoverySettings::Values on;
    EXPECT_EQ(names_of(on, "192.0.2.7"), "n-192.0.2.7");
    EXPECT_EQ(names_of(on, "127.0.0.5"), std::nullopt);
    EXPECT_EQ(names_of(on, "::1"), std::nullopt);
    DiscoverySettings::Values no_prescan, no_dns;
    no_prescan.prescan = false;
    no_dns.dns_names = false;
    EXPECT_EQ(names_of(no_prescan, "192.0.2.8"), std::nullopt);
    EXPECT_EQ(names_of(no_dns, "192.0.2.9"), std::nullopt);
    std::lock_guard lock(*mutex);
    EXPECT_THAT(*asked, testing::ElementsAre("192.0.2.7"));
}
