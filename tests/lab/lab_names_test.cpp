// Host names in the lab: the lab's resolver names its hosts in every output of a scan, and a
// resolver that never answers costs a scan no more than the lookups' bound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "lab/lab_layout.h"

using testing::HasSubstr;

namespace {

std::string state_dir() {
    const char* state = std::getenv("NVLAB_STATE");
    return state && *state ? state : "/tmp/nvlab";
}

// norvane-cli's scan as one JSON document, and how long the whole command took.
struct JsonScan {
    nlohmann::ordered_json doc;
    double seconds = 0;
    std::string output;
};

JsonScan json_scan(const std::string& args, const std::string& around = "") {
    const std::string json = "/tmp/nvlab-names-" + std::to_string(::getpid()) + ".json";
    const auto start = std::chrono::steady_clock::now();
    const auto r = lab::run_command(around + "timeout 120 '" NORVANE_CLI "' scan " + args +
                                    " --json " + json + (around.empty() ? "" : "'"));
    JsonScan scan;
    scan.seconds = lab::seconds_since(start);
    scan.output = r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    const auto text = lab::run_command("cat " + json).output;
    std::remove(json.c_str());
    scan.doc = nlohmann::ordered_json::parse(text, nullptr, false);
    return scan;
}

std::map<std::string, nlohmann::ordered_json> by_ip(const nlohmann::ordered_json& doc) {
    std::map<std::string, nlohmann::ordered_json> hosts;
    if (doc.is_object() && doc.contains("hosts"))
        for (const auto& h : doc["hosts"]) hosts[h["ip"]] = h;
    return hosts;
}

}  // namespace

TEST(LabNames, TheLabsResolverNamesEveryHostBothEnginesFind) {
    for (const std::string engine : {"fast", "classic"}) {
        SCOPED_TRACE(engine);
        const auto scan = json_scan(lab::LAB_NETWORK + " --no-ports --engine " + engine);
        const auto hosts = by_ip(scan.doc);
        ASSERT_TRUE(hosts.count("198.18.1.10")) << scan.output;
        const auto& h10 = hosts.at("198.18.1.10");
        EXPECT_EQ(h10["dns_name"], "h10.nvlab.test");
        ASSERT_FALSE(h10["names"].empty());
        EXPECT_EQ(h10["names"][0],
                  nlohmann::ordered_json({{"name", "h10.nvlab.test"}, {"source", "dns"}}));
        EXPECT_EQ(hosts.at("198.18.1.11")["dns_name"], "h11.nvlab.test");
        EXPECT_EQ(hosts.at(lab::SCANNER_IP)["dns_name"], "scanner.nvlab.test");
        // Samba on h13 tells its NetBIOS name and workgroup (its unit ID is all zeros).
        ASSERT_TRUE(hosts.count("198.18.1.13"));
        EXPECT_EQ(hosts.at("198.18.1.13")["netbios"],
                  nlohmann::ordered_json(
                      {{"name", "LAB-H13"}, {"workgroup", "NVLAB"}, {"mac", nullptr}}));
        EXPECT_TRUE(hosts.at("198.18.1.11")["netbios"].is_null()) << "a cut reply names nothing";
        // --no-dns asks nothing of the resolver.
        const auto unnamed =
            by_ip(json_scan(lab::LAB_NETWORK + " --no-ports --no-dns --engine " + engine).doc);
        ASSERT_TRUE(unnamed.count("198.18.1.10"));
        EXPECT_TRUE(unnamed.at("198.18.1.10")["dns_name"].is_null());
    }
}

// With a resolver that drops every question (glibc then waits 5 s, twice, for each), the
// names cost a scan about the bound of 1.5 s: the lookups run at once, beside the probes, and
// are given up at their time.
TEST(LabNames, AResolverThatNeverAnswersCostsAtMostTheBound) {
    const std::string dead =
        "unshare -m sh -c 'mount --bind " + state_dir() + "/resolv-dead.conf /etc/resolv.conf && ";
    const std::string args = lab::LAB_NETWORK + " --no-ports --engine classic";
    const auto named = json_scan(args, dead);
    const auto unnamed = json_scan(args + " --no-dns", dead);
    const auto hosts = by_ip(named.doc);
    ASSERT_TRUE(hosts.count("198.18.1.10")) << named.output;
    for (const auto& [ip, host] : hosts) EXPECT_TRUE(host["dns_name"].is_null()) << ip;
    EXPECT_EQ(hosts.size(), by_ip(unnamed.doc).size());
    EXPECT_LT(named.seconds - unnamed.seconds, 4.0)
        << "named " << named.seconds << " s, unnamed " << unnamed.seconds << " s";
    // The lab's resolver itself never answers for the answer-timing network: the same there.
    const auto timing = by_ip(json_scan(lab::TIMING_RANGE + " --no-ports --timeout " +
                                        lab::TIMING_TIMEOUT_MS + " --engine classic")
                                  .doc);
    EXPECT_TRUE(timing.count("198.18.3.1"));
    for (const auto& [ip, host] : timing) EXPECT_TRUE(host["dns_name"].is_null()) << ip;
}

// A range that is the lab's IPv6 link is asked for its neighbours: the hosts with IPv6 on, by
// their unique local addresses, with their MACs; the others (IPv6 off) are not there.
TEST(LabNeighbours, AnIpv6LinkTargetListsTheNeighboursThatAnswerWithTheirMacs) {
    for (const std::string engine : {"fast", "classic"}) {
        SCOPED_TRACE(engine);
        const auto scan = json_scan("fd00:4e56:1::/64 --no-ports --engine " + engine);
        EXPECT_THAT(scan.output, HasSubstr("Discovery started: the IPv6 neighbours of the link "
                                           "fd00:4e56:1::/64."));
        const auto hosts = by_ip(scan.doc);
        for (const auto& h : lab::hosts()) {
            if (h.ip6.empty()) {
                EXPECT_FALSE(hosts.count(h.ip6)) << h.name;
                continue;
            }
            ASSERT_TRUE(hosts.count(h.ip6)) << h.name << "\n" << scan.output;
            EXPECT_EQ(hosts.at(h.ip6)["mac"], lab::host_mac(h.name)) << h.name;
            EXPECT_EQ(hosts.at(h.ip6)["evidence"][0], "icmp") << h.name;
        }
        for (const auto& [ip, host] : hosts)
            EXPECT_EQ(ip.rfind("fd00:4e56:1:", 0), 0u) << "outside the link: " << ip;
    }
    // An IPv4 range with --ipv6-neighbours adds them to its own hosts.
    const auto both = by_ip(json_scan("198.18.1.10-11 --no-ports --ipv6-neighbours").doc);
    EXPECT_TRUE(both.count("198.18.1.10"));
    EXPECT_TRUE(both.count("fd00:4e56:1::10"));
}
