// The metrics endpoint on loopback: what it answers, and the peers and requests it refuses.
#include <gmock/gmock.h>

#include <thread>

#include "agent/allowed_peers.h"
#include "common/ip_address.h"
#include "common/tcp_listener.h"
#include "metrics/exposition.h"
#include "metrics/gzip_text.h"
#include "metrics/http_peer.h"
#include "metrics/metrics_endpoint.h"
#include "support/loopback_get.h"

using namespace std::chrono_literals;
using testing::EndsWith;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

constexpr Ipv4Network LOOPBACK{0x7F000000u, 8};
const std::string TEXT = "# HELP a_total A.\n# TYPE a_total counter\na_total 1\n";

std::unique_ptr<MetricsEndpoint> endpoint(PublishedPage& page, MetricsEndpointOptions o = {}) {
    auto started = MetricsEndpoint::start(
        "127.0.0.1", 0, [&page] { return page.current(); }, o);
    if (!started) throw std::runtime_error(started.error());
    return std::move(*started);
}

std::string refused_sample(const std::string& reason, int count) {
    return "norvane_metrics_connections_refused_total{reason=\"" + reason + "\"} " +
           std::to_string(count) + "\n";
}

}  // namespace

TEST(MetricsEndpoint, ServesThePageWithItsOwnCountersAnd404Or405ForAnythingElse) {
    PublishedPage page;
    auto served = endpoint(page);

    // Before the first run: the endpoint's own counters alone.
    const HttpAnswer before = http_get(served->port());
    EXPECT_EQ(before.status, 200);
    EXPECT_THAT(before.body, StartsWith("# HELP norvane_metrics_connections_refused_total"));
    EXPECT_THAT(before.body, HasSubstr(refused_sample("peer_busy", 0)));
    EXPECT_THAT(before.head, HasSubstr(std::string("Content-Type: ") + EXPOSITION_CONTENT_TYPE));

    // Kept in gzip: as it is to a peer that takes gzip, unpacked for one that does not; the
    // counters at the end either way.
    page.publish(TEXT);
    const struct {
        const char* accept;
        bool gzip;
    } cases[] = {{"", false},
                 {"Accept-Encoding: gzip\r\n", true},
                 {"Accept-Encoding: br, gzip;q=0.5\r\n", true},
                 {"Accept-Encoding: gzip;q=0, br\r\n", false},
                 {"Accept-Encoding: identity\r\nAccept-Encoding: GZIP\r\n", true}};
    std::size_t plain_length = 0;
    for (const auto& c : cases) {
        const HttpAnswer a = http_get(served->port(), "/metrics", c.accept);
        ASSERT_EQ(a.status, 200) << c.accept;
        std::string body = a.body;
        if (c.gzip) {
            EXPECT_THAT(a.head, HasSubstr("Content-Encoding: gzip")) << c.accept;
            const auto unpacked = gunzip_text(a.body);
            ASSERT_TRUE(unpacked) << unpacked.error();
            body = *unpacked;
        } else {
            EXPECT_THAT(a.head, Not(HasSubstr("Content-Encoding"))) << c.accept;
            plain_length = a.body.size();
        }
        EXPECT_THAT(body, StartsWith(TEXT + "# HELP norvane_metrics_connections_refused_total"))
            << c.accept;
        EXPECT_THAT(body, EndsWith(refused_sample("unauthorized", 0))) << c.accept;
    }

    const HttpAnswer head = http_exchange(served->port(), "HEAD /metrics HTTP/1.1\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_THAT(head.head, HasSubstr("Content-Length: " + std::to_string(plain_length) + "\r\n"));
    EXPECT_EQ(head.body, "");

    for (const char* path : {"/", "/metrics/", "/metricsx", "/other"})
        EXPECT_EQ(http_get(served->port(), path).status, 404) << path;
    for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
        const HttpAnswer a =
            http_exchange(served->port(), std::string(method) + " /metrics HTTP/1.1\r\n\r\n");
        EXPECT_EQ(a.status, 405) << method;
        EXPECT_THAT(a.head, HasSubstr("Allow: GET, HEAD\r\n")) << method;
    }
}

// What hostile or broken peers send: each is answered at once with its status and never makes
// more than the page.
TEST(MetricsEndpoint, HostileAndBrokenHeadsGetTheirStatusAndNothingMore) {
    PublishedPage page;
    page.publish(TEXT);
    auto served = endpoint(page);
    const std::size_t page_length = http_get(served->port()).body.size();

    std::string ranges = "Range: bytes=0-";
    for (int i = 0; i < 399; ++i) ranges += ",0-";
    std::string fields;
    for (int i = 0; i < 65; ++i) fields += "X-F" + std::to_string(i) + ": 1\r\n";
    const std::string multipart_body = "--b\r\nContent-Disposition: form-data; name=\"" +
                                       std::string(3000, 'n') + "\"\r\n\r\nv\r\n--b--\r\n";
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"GET /metrics HTTP/1.1\r\n" + ranges + "\r\n\r\n", 200},  // served whole, once
        {"POST /metrics HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=b\r\n"
         "Content-Length: " +
             std::to_string(multipart_body.size()) + "\r\n\r\n" + multipart_body,
         405},
        {"\r\nGET /metrics HTTP/1.1\r\n\r\n", 200},   // an empty line before the request
        {"GET /metrics HTTP/1.1\nHost: x\n\n", 200},  // bare line feeds
        {"GET /metrics?x=1 HTTP/1.0\r\n\r\n", 200},
        {"GET /metrics HTTP/2.0\r\n\r\n", 505},
        {"GET /metrics HTTP/1.1 extra\r\n\r\n", 400},
        {"GET metrics HTTP/1.1\r\n\r\n", 400},
        {"GET /metrics\r\n\r\n", 400},
        {"G(T /metrics HTTP/1.1\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nHost: x\r\n folded\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nNo colon\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nX: a\x01"
         "b\r\n\r\n",
         400},
        {"GET /metrics HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", 400},
        {"GET /metrics HTTP/1.1\r\n" + fields + "\r\n", 431},
    };
    for (const auto& c : cases) {
        const HttpAnswer a = http_exchange(served->port(), c.request);
        EXPECT_EQ(a.status, c.status) << c.request.substr(0, 60);
        if (c.status == 200) {
            EXPECT_EQ(a.body.size(), page_length) << c.request.substr(0, 60);
        }
    }
}

TEST(MetricsEndpoint, APeerOutsideTheAllowedNetworksIsClosedUnanswered) {
    PublishedPage page;
    page.publish("a 1\n");
    auto served = endpoint(page, {.allowed = {{0x0A000000u, 8}}});  // 10.0.0.0/8 only
    HttpPeer stranger(served->port());
    stranger.send("GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(stranger.read_all(), "");

    // This machine's networks are read for each peer: one that joins the network is answered.
    std::atomic<bool> on_loopback{false};
    auto local = endpoint(page, {.allowed = AllowedPeers::local_and({}, [&on_loopback] {
                                     return on_loopback ? std::vector<Ipv4Network>{LOOPBACK}
                                                        : std::vector<Ipv4Network>{};
                                 })});
    EXPECT_EQ(http_get(local->port()).status, 0);
    on_loopback = true;
    const HttpAnswer a = http_get(local->port());
    EXPECT_EQ(a.status, 200);
    EXPECT_THAT(a.body, HasSubstr(refused_sample("not_allowed", 1)));
}

// An endpoint on [::]: IPv6 peers and IPv4 ones (as the same IPv4 addresses an IPv4 listener
// sees), each let in by the networks of its family.
TEST(MetricsEndpoint, ListensOnIpv6AndTakesIpv4PeersThereToo) {
    PublishedPage page;
    page.publish("a 1\n");
    const auto get_from = [](const std::string& ip, int port) { return loopback_get(ip, port); };
    const struct {
        AllowedPeers allowed;
        bool ipv4_answered, ipv6_answered;
    } cases[] = {
        {AllowedPeers::local_and({}), true, true},  // loopback of both families is this machine's
        {AllowedPeers({LOOPBACK}), true, false},    // --allow 127.0.0.0/8: IPv4 alone
        {AllowedPeers({}, {*parse_ipv6_network("::1")}), false, true},
        {AllowedPeers({}, {*parse_ipv6_network("fd00::/8")}), false, false},
    };
    for (const auto& c : cases) {
        auto started = MetricsEndpoint::start("::", 0, [&page] { return page.current(); },
                                              {.allowed = c.allowed});
        ASSERT_TRUE(started) << started.error();
        const int port = (*started)->port();
        EXPECT_EQ(get_from("127.0.0.1", port).rfind("HTTP/1.1 200", 0) == 0, c.ipv4_answered)
            << c.allowed.describe_now(true);
        EXPECT_EQ(get_from("::1", port).rfind("HTTP/1.1 200", 0) == 0, c.ipv6_answered)
            << c.allowed.describe_now(true);
    }
    EXPECT_EQ(AllowedPeers({LOOPBACK}, {*parse_ipv6_network("fd00:8::/64")}).describe_now(true),
              "127.0.0.0/8, fd00:8::/64");

    // One address of its own: no IPv4 peer reaches it.
    auto only = MetricsEndpoint::start("::1", 0, [&page] { return page.current(); });
    ASSERT_TRUE(only) << only.error();
    EXPECT_THAT(get_from("::1", (*only)->port()), StartsWith("HTTP/1.1 200"));
    EXPECT_EQ(get_from("127.0.0.1", (*only)->port()), "unconnected");
    const auto wrong = MetricsEndpoint::start("fe80::1::2", 0, [&page] { return page.current(); });
    ASSERT_FALSE(wrong);
    EXPECT_THAT(wrong.error(), HasSubstr("not an IPv4 or IPv6 address"));
}

// Eight peers that never end their request (renewed before the deadline by an attacker) from one
// address take two slots; a scraper from another address is still answered.
TEST(MetricsEndpoint, SlowPeersTakeAtMostTwoSlotsPerAddress) {
    PublishedPage page;
    page.publish("a 1\n");
    auto served = endpoint(page, {.allowed = {LOOPBACK}, .request_limit = 60s});
    std::vector<std::unique_ptr<HttpPeer>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<HttpPeer>(served->port(), "127.0.0.1"));
        slow.back()->send("GET /me HTTP/1.1\r\n");
    }
    const HttpAnswer a =
        http_exchange(served->port(), "GET /metrics HTTP/1.1\r\n\r\n", "127.0.0.2");
    EXPECT_EQ(a.status, 200);
    EXPECT_THAT(a.body, HasSubstr(refused_sample("peer_busy", 6)));
}

// A peer that keeps sending header lines, one every 50 ms, never ending its request; and one
// that sends more than a request may hold.
TEST(MetricsEndpoint, ARequestThatNeverEndsOrGrowsTooLongIsCutOff) {
    PublishedPage page;
    page.publish("a 1\n");
    auto served =
        endpoint(page, {.allowed = {LOOPBACK}, .request_limit = 500ms, .request_bytes = 4096});

    HttpPeer slow(served->port());
    ASSERT_TRUE(slow.send("GET /metrics HTTP/1.1\r\n"));
    bool cut = false;
    for (int i = 0; i < 100 && !cut; ++i) {  // 5 s at most
        std::this_thread::sleep_for(50ms);
        cut = !slow.send("X-Drip: " + std::to_string(i) + "\r\n") || slow.closed_within(1ms);
    }
    EXPECT_TRUE(cut) << "the endpoint still reads the request after 5 s";

    const HttpAnswer big = http_exchange(
        served->port(), "GET /metrics HTTP/1.1\r\nX-Big: " + std::string(8000, 'x') + "\r\n\r\n");
    EXPECT_EQ(big.status, 431);

    // The endpoint still answers others, and counted the silent one.
    const HttpAnswer a = http_get(served->port());
    EXPECT_EQ(a.status, 200);
    EXPECT_THAT(a.body, StartsWith("a 1\n"));
    EXPECT_THAT(a.body, HasSubstr(refused_sample("silent", 1)));
}

TEST(MetricsEndpoint, AnEndpointThatCannotListenSaysWhy) {
    PublishedPage page;
    auto first = endpoint(page);
    auto second = MetricsEndpoint::start("127.0.0.1", first->port(), [] { return nullptr; });
    ASSERT_FALSE(second);
    EXPECT_THAT(second.error(), HasSubstr("in use"));
}
