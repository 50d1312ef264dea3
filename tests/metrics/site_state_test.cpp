// What a scanner remembers of a site between runs and restarts, and the name it goes by.
#include <gmock/gmock.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "common/output_file.h"
#include "discovery/range_parser.h"
#include "metrics/completed_runs.h"
#include "metrics/site_identity.h"
#include "metrics/site_state.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

const auto T0 = std::chrono::system_clock::from_time_t(1797329700);

// "address=up" for each host, in the state's order.
std::vector<std::string> hosts_of(const SiteState& state) {
    std::vector<std::string> out;
    for (const auto& h : state.hosts) out.push_back(h.host.ip + "=" + (h.up ? "1" : "0"));
    return out;
}

}  // namespace

// One site over a day of runs: a host that goes stays as down until the retention ends, comes
// back as up, and leaves when the range no longer holds it.
TEST(SiteState, HostsStayAsDownForTheRetentionAndLeaveWithTheRange) {
    SiteState state;
    state.site = "lab";
    const auto fold = [&state](const CompletedScan& run) {
        fold_run(state, run, parse_target_range(run.range), 24h);
    };
    fold(completed_run("10.1.1.1-5", {"10.1.1.4", "10.1.1.2", "10.1.1.5"}, T0));
    EXPECT_THAT(hosts_of(state), testing::ElementsAre("10.1.1.4=1", "10.1.1.2=1", "10.1.1.5=1"));

    fold(completed_run("10.1.1.1-5", {"10.1.1.2"}, T0 + 15min));  // the gone follow by address
    EXPECT_THAT(hosts_of(state), testing::ElementsAre("10.1.1.2=1", "10.1.1.4=0", "10.1.1.5=0"));
    EXPECT_EQ(state.hosts[1].last_seen, T0);

    fold(completed_run("10.1.1.1-5", {"10.1.1.2", "10.1.1.5"}, T0 + 23h));  // back
    EXPECT_THAT(hosts_of(state), testing::ElementsAre("10.1.1.2=1", "10.1.1.5=1", "10.1.1.4=0"));

    fold(completed_run("10.1.1.1-5", {"10.1.1.2"}, T0 + 24h + 1s));  // .4 unseen for over a day
    EXPECT_THAT(hosts_of(state), testing::ElementsAre("10.1.1.2=1", "10.1.1.5=0"));

    fold(completed_run("10.1.1.1-3", {"10.1.1.2"}, T0 + 25h));  // the range no longer holds .5
    EXPECT_THAT(hosts_of(state), testing::ElementsAre("10.1.1.2=1"));
    EXPECT_EQ(state.range, "10.1.1.1-3");
    EXPECT_EQ(state.addresses, 3u);
}

TEST(SiteState, IsKeptWholeInItsFileAndABadFileIsMovedAsideNotLost) {
    TempDir dir;
    SiteState state;
    state.site = "hq \"north\"";
    CompletedScan run = completed_run("10.1.1.0/29", {"10.1.1.3", "10.1.1.1"}, T0);
    run.hosts[0].mac = "00:11:22:33:44:55";
    run.hosts[0].vendor = "Acme";
    run.hosts[0].mdns_name = "printer";
    run.hosts[0].ports = {80, 443};
    run.hosts[0].rtt_ms = 0.25;
    fold_run(state, run, parse_target_range(run.range), 24h);
    fold_run(state, completed_run("10.1.1.0/29", {"10.1.1.1"}, T0 + 1h),
             parse_target_range(run.range), 24h);
    const std::string path = (dir / "site.json").string();
    ASSERT_TRUE(replace_file(path, site_state_json(state), NewFileAccess::Shared));

    auto loaded = load_site_state(path, state.site);
    ASSERT_TRUE(loaded) << loaded.error();
    ASSERT_TRUE(loaded->has_value());
    EXPECT_EQ(site_state_json(**loaded), site_state_json(state));
    EXPECT_EQ((*loaded)->hosts[1].host.mac, "00:11:22:33:44:55");
    EXPECT_EQ((*loaded)->hosts[1].last_seen, T0);

    EXPECT_THAT(parse_site_state(site_state_json(state), "other").error(),
                HasSubstr("holds the site 'hq \"north\"'"));
    auto none = load_site_state((dir / "missing.json").string(), "lab");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());

    write_file(dir / "site.json", "{\"version\": 1, \"site\": ");  // cut short
    auto bad = load_site_state(path, state.site);
    ASSERT_TRUE(bad) << bad.error();
    EXPECT_FALSE(bad->has_value());
    EXPECT_FALSE(std::filesystem::exists(path));
    std::vector<std::string> aside;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        aside.push_back(entry.path().filename().string());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(aside[0], testing::StartsWith("site.json.bad-"));
    EXPECT_EQ(read_file(dir / aside[0]), "{\"version\": 1, \"site\": ");
}

TEST(SiteIdentity, TheSameNetworkTypedAnotherWayIsTheSameSite) {
    const struct {
        const char* typed;
        const char* site;
    } cases[] = {
        {"192.168.1.0/24", "192.168.1.0/24"},
        {"192.168.1.1-254", "192.168.1.0/24"},
        {"192.168.1.0/255.255.255.0", "192.168.1.0/24"},
        {" 192.168.1.1-192.168.1.254 ", "192.168.1.0/24"},
        {"198.18.200.12-14", "198.18.200.12-14"},
        {"198.18.200.11-13", "198.18.200.11-13"},
        {"10.0.0.250-10.0.1.2", "10.0.0.250-10.0.1.2"},
        {"10.0.0.7", "10.0.0.7"},
        {"10.0.0.4/31", "10.0.0.4/31"},
        {"2001:db8::/126", "2001:db8::/126"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(site_of_range(c.typed, parse_target_range(c.typed)), c.site) << c.typed;
    EXPECT_EQ(site_of_range("x", {"10.0.0.1", "10.0.0.2", "10.0.0.9"}), "10.0.0.1-2,10.0.0.9");
}

TEST(SiteIdentity, EverySiteHasAFileOfItsOwnInsideTheFolder) {
    EXPECT_EQ(site_file_name("north-hq_1.2"), "north-hq_1.2.json");
    const std::string slash = site_file_name("192.168.1.0/24");
    const std::string other = site_file_name("192.168.1.0_24");
    EXPECT_THAT(slash, testing::StartsWith("192.168.1.0_24-"));
    EXPECT_NE(slash, other);
    for (const std::string& site :
         std::vector<std::string>{"../../etc/passwd", "..", "C:\\x", std::string(300, 'a'), ""}) {
        const std::string name = site_file_name(site);
        EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << name;
        EXPECT_NE(name.substr(0, 1), ".") << name;
        EXPECT_LT(name.size(), 100u) << name;
    }
}

// Values out of any range a scan gives are refused with the reason, never converted.
TEST(SiteState, ValuesOutOfRangeAreRefusedNotConverted) {
    SiteState state;
    state.site = "lab";
    fold_run(state, completed_run("10.1.1.0/29", {"10.1.1.1"}, T0),
             parse_target_range("10.1.1.0/29"), 24h);
    const auto good = nlohmann::json::parse(site_state_json(state));
    ASSERT_TRUE(parse_site_state(good.dump(), "lab"));
    const struct {
        const char* what;
        std::function<void(nlohmann::json&)> spoil;
        const char* reason;
    } cases[] = {
        {"a time of 1e300", [](auto& j) { j["ended"] = 1e300; }, "ended is not a time"},
        {"a time before 1970", [](auto& j) { j["started"] = -5.0; }, "started is not a time"},
        {"a host seen at 1e300", [](auto& j) { j["hosts"][0]["last_seen"] = 1e300; },
         "last_seen is not a time"},
        {"a port of 99999999999", [](auto& j) { j["hosts"][0]["ports"] = {99999999999LL}; },
         "a port is not a port number"},
        {"a port of 0", [](auto& j) { j["hosts"][0]["ports"] = {0}; }, "a port is not a port"},
        {"2^64 - 1 addresses", [](auto& j) { j["addresses"] = 18446744073709551615ULL; },
         "addresses is not a count"},
        {"a negative count", [](auto& j) { j["addresses"] = -1; }, "addresses is not a count"},
        {"a round trip of 1e300", [](auto& j) { j["hosts"][0]["rtt_ms"] = 1e300; },
         "rtt_ms is not a round trip"},
    };
    for (const auto& c : cases) {
        auto j = good;
        c.spoil(j);
        const auto parsed = parse_site_state(j.dump(), "lab");
        ASSERT_FALSE(parsed) << c.what;
        EXPECT_THAT(parsed.error(), HasSubstr(c.reason)) << c.what;
    }
}
