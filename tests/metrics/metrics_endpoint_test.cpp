// The metrics endpoint on loopback: what it answers, and the peers and requests it refuses.
#include <httplib.h>

#include <gmock/gmock.h>

#include <thread>

#include "agent/agent_socket.h"
#include "metrics/exposition.h"
#include "metrics/gzip_text.h"
#include "metrics/metrics_endpoint.h"

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

constexpr Ipv4Network LOOPBACK{0x7F000000u, 8};

std::unique_ptr<MetricsEndpoint> endpoint(PublishedPage& page, MetricsEndpointOptions o = {}) {
    auto started = MetricsEndpoint::start(
        "127.0.0.1", 0, [&page] { return page.current(); }, o);
    if (!started) throw std::runtime_error(started.error());
    return std::move(*started);
}

TcpConnection connect_to(int port) {
    TcpConnection conn;
    const auto connected = connect_address("127.0.0.1", port, 2000ms, &conn);
    if (!connected || *connected != ConnectOutcome::Open) throw std::runtime_error("no connect");
    return conn;
}

// Everything the endpoint sends until it closes (or `limit` passes: then what came so far).
std::string read_until_closed(const TcpConnection& conn, std::chrono::milliseconds limit) {
    std::string all;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto bytes = receive_once(conn, 65536, std::max(left, 1ms));
        if (!bytes || bytes->empty()) break;
        all += *bytes;
    }
    return all;
}

}  // namespace

TEST(MetricsEndpoint, ServesThePageAtMetricsNothingBeforeTheFirstRunAnd404Elsewhere) {
    PublishedPage page;
    auto served = endpoint(page);
    httplib::Client client("127.0.0.1", served->port());
    client.set_read_timeout(5, 0);

    auto before = client.Get("/metrics");
    ASSERT_TRUE(before) << httplib::to_string(before.error());
    EXPECT_EQ(before->status, 200);
    EXPECT_EQ(before->body, "");

    page.publish("# HELP a_total A.\n# TYPE a_total counter\na_total 1\n");
    auto after = client.Get("/metrics");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, "# HELP a_total A.\n# TYPE a_total counter\na_total 1\n");
    EXPECT_EQ(after->get_header_value("Content-Type"), EXPOSITION_CONTENT_TYPE);

    // Kept in gzip: as it is to a peer that takes gzip, unpacked for one that does not.
    const std::string text = "# HELP a_total A.\n# TYPE a_total counter\na_total 1\n";
    const struct {
        const char* accept;
        bool gzip;
    } cases[] = {{"", false},
                 {"Accept-Encoding: gzip\r\n", true},
                 {"Accept-Encoding: br, gzip;q=0.5\r\n", true},
                 {"Accept-Encoding: gzip;q=0, br\r\n", false}};
    for (const auto& c : cases) {
        const TcpConnection conn = connect_to(served->port());
        ASSERT_TRUE(send_all(
            conn, std::string("GET /metrics HTTP/1.1\r\nHost: x\r\n") + c.accept + "\r\n", 2000ms));
        const std::string answer = read_until_closed(conn, 5000ms);
        const auto head_end = answer.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << c.accept;
        const std::string head = answer.substr(0, head_end), body = answer.substr(head_end + 4);
        EXPECT_THAT(head, StartsWith("HTTP/1.1 200 OK")) << c.accept;
        if (c.gzip) {
            EXPECT_THAT(head, HasSubstr("Content-Encoding: gzip")) << c.accept;
            const auto unpacked = gunzip_text(body);
            ASSERT_TRUE(unpacked) << unpacked.error();
            EXPECT_EQ(*unpacked, text) << c.accept;
        } else {
            EXPECT_THAT(head, Not(HasSubstr("Content-Encoding"))) << c.accept;
            EXPECT_EQ(body, text) << c.accept;
        }
    }

    for (const char* path : {"/", "/metrics/", "/metricsx", "/other"}) {
        auto other = client.Get(path);
        ASSERT_TRUE(other) << path;
        EXPECT_EQ(other->status, 404) << path;
    }
}

TEST(MetricsEndpoint, APeerOutsideTheAllowedNetworksIsClosedUnanswered) {
    PublishedPage page;
    page.publish("a 1\n");
    auto served = endpoint(page, {.allowed = {{0x0A000000u, 8}}});  // 10.0.0.0/8 only
    const TcpConnection conn = connect_to(served->port());
    ASSERT_TRUE(send_all(conn, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 2000ms));
    EXPECT_EQ(read_until_closed(conn, 5000ms), "");

    auto allowed = endpoint(page, {.allowed = {LOOPBACK}});
    httplib::Client client("127.0.0.1", allowed->port());
    auto answer = client.Get("/metrics");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "a 1\n");
}

// A peer that keeps sending header lines, one every 50 ms, never ending its request; and one
// that sends more than a request may hold.
TEST(MetricsEndpoint, ARequestThatNeverEndsOrGrowsTooLongIsCutOff) {
    PublishedPage page;
    page.publish("a 1\n");
    auto served =
        endpoint(page, {.allowed = {LOOPBACK}, .request_limit = 500ms, .request_bytes = 4096});

    const TcpConnection slow = connect_to(served->port());
    ASSERT_TRUE(send_all(slow, "GET /metrics HTTP/1.1\r\n", 1000ms));
    const auto started = std::chrono::steady_clock::now();
    bool cut = false;
    for (int i = 0; i < 100 && !cut; ++i) {  // 5 s at most
        std::this_thread::sleep_for(50ms);
        cut = !send_all(slow, "X-Drip: " + std::to_string(i) + "\r\n", 1000ms);
        if (cut) break;
        // Closed: the receive ends at once, with nothing or with a reset.
        const auto answer = receive_once(slow, 4096, 1ms);
        cut = answer ? answer->empty() : answer.error_code() != RECEIVE_TIMED_OUT;
    }
    EXPECT_TRUE(cut) << "the endpoint still reads the request after 5 s";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);

    const TcpConnection big = connect_to(served->port());
    (void)send_all(big, "GET /metrics HTTP/1.1\r\nX-Big: " + std::string(8000, 'x') + "\r\n\r\n",
                   2000ms);
    EXPECT_THAT(read_until_closed(big, 5000ms), Not(HasSubstr("a 1")));

    // The endpoint still answers others.
    httplib::Client client("127.0.0.1", served->port());
    auto answer = client.Get("/metrics");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->body, "a 1\n");
}

TEST(MetricsEndpoint, AnEndpointThatCannotListenSaysWhy) {
    PublishedPage page;
    auto first = endpoint(page);
    auto second = MetricsEndpoint::start("127.0.0.1", first->port(), [] { return nullptr; });
    ASSERT_FALSE(second);
    EXPECT_THAT(second.error(), HasSubstr("in use"));
}
