// The metrics endpoint with a web-config: TLS with the certificates it names, client
// certificates as its policy says, basic authentication, and a renewed certificate taken up
// without a restart. Runs on Linux and under Wine.
#include <gmock/gmock.h>

#include "common/text.h"
#include "metrics/metrics_endpoint.h"
#include "support/loopback_get.h"
#include "support/temp_dir.h"
#include "support/tls_test_client.h"
#include "support/tls_test_server.h"

using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

namespace {

// Password "U*U" at cost 5.
const char* const HASH = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
const char* const RIGHT = "Authorization: Basic cHJvbTpVKlU=\r\n";  // prom:U*U

// A CA, a server certificate for 127.0.0.1 and a client certificate signed by it, and a
// web-config beside them whose file names are relative to it.
struct SecureSite {
    TempDir dir;
    TestIdentity ca = make_test_ca("Norvane Test Site CA");

    SecureSite() {
        write_certificate_pem(ca.cert.get(), dir.path() / "ca.crt");
        issue("server", "serverAuth");
        issue("client", "clientAuth");
    }

    void issue(const std::string& name, const std::string& usage) {
        TestCertificateRequest request;
        request.common_name = name;
        request.ip_addresses = {"127.0.0.1"};
        request.extended_key_usage = usage;
        const TestIdentity id = make_test_certificate(request, &ca);
        write_certificate_pem(id.cert.get(), dir.path() / (name + ".crt"));
        write_private_key_pem(id.key.get(), dir.path() / (name + ".key"));
    }

    std::string file(const std::string& name) const { return path_utf8(dir.path() / name); }

    std::unique_ptr<MetricsEndpoint> serve(PublishedPage& page, const std::string& tls_extra,
                                           bool users = true) {
        write_file(dir.path() / "web.yml",
                   "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n" +
                       tls_extra +
                       (users ? std::string("basic_auth_users:\n  prom: ") + HASH : ""));
        auto security = EndpointSecurity::load(file("web.yml"));
        if (!security) throw std::runtime_error(security.error());
        MetricsEndpointOptions options;
        options.allowed = {{0x7F000000u, 8}};
        options.security = *security;
        options.max_per_peer = options.max_connections;  // every test peer is 127.0.0.1
        auto started = MetricsEndpoint::start(
            "127.0.0.1", 0, [&page] { return page.current(); }, options);
        if (!started) throw std::runtime_error(started.error());
        return std::move(*started);
    }

    TlsTestRequest request(const std::string& fields = RIGHT) const {
        TlsTestRequest r;
        r.ca_file = file("ca.crt");
        r.head = "GET /metrics HTTP/1.1\r\nHost: t\r\n" + fields + "\r\n";
        return r;
    }
};

std::string refused(const std::string& reason, int count) {
    return "norvane_metrics_connections_refused_total{reason=\"" + reason + "\"} " +
           std::to_string(count) + "\n";
}

}  // namespace

TEST(SecureEndpoint, AnswersOverTlsOnlyAUserWithTheRightPassword) {
    SecureSite site;
    PublishedPage page;
    page.publish("# HELP a_total A.\n# TYPE a_total counter\na_total 1\n");
    auto served = site.serve(page, "");

    const TlsTestAnswer right = tls_test_get(served->port(), site.request());
    ASSERT_TRUE(right.handshake);
    EXPECT_THAT(right.bytes, StartsWith("HTTP/1.1 200 OK\r\n"));
    EXPECT_THAT(right.bytes, HasSubstr("\r\n\r\n# HELP a_total A."));

    const struct {
        const char* fields;
    } refusals[] = {{""},
                    {"Authorization: Basic cHJvbTpVKlUq\r\n"},    // prom:U*U*
                    {"Authorization: Basic b3RoZXI6VSpV\r\n"},    // other:U*U
                    {"Authorization: Bearer cHJvbTpVKlU=\r\n"}};  // not Basic
    for (const auto& r : refusals) {
        const TlsTestAnswer no = tls_test_get(served->port(), site.request(r.fields));
        EXPECT_THAT(no.bytes, StartsWith("HTTP/1.1 401 Unauthorized\r\n")) << r.fields;
        EXPECT_THAT(no.bytes, HasSubstr("WWW-Authenticate: Basic realm=\"norvane\"\r\n"));
        EXPECT_THAT(no.bytes, Not(HasSubstr("a_total")));
    }
    // Plain HTTP to the TLS port: closed unanswered.
    EXPECT_THAT(loopback_get("127.0.0.1", served->port()), Not(HasSubstr("HTTP/1.1")));

    const TlsTestAnswer counted = tls_test_get(served->port(), site.request());
    EXPECT_THAT(counted.bytes, HasSubstr(refused("unauthorized", 4)));
    EXPECT_THAT(counted.bytes, HasSubstr(refused("tls_failed", 1)));
}

// A scraper that leaves before a big answer has gone: the endpoint's writes fail (on Linux
// with SIGPIPE held back, which would otherwise end this whole test program) and the next
// scrape is answered.
TEST(SecureEndpoint, AScraperLeavingBeforeTheAnswerEndsOnlyItsConnection) {
    SecureSite site;
    PublishedPage page;
    std::string big;
    std::uint32_t x = 12345;
    for (int line = 0; line < 100000; ++line) {  // ~6 MB that gzip cannot make small
        big += "a_total{n=\"";
        for (int i = 0; i < 48; ++i)
            big += static_cast<char>('a' + ((x = x * 1103515245 + 12345) >> 16) % 26);
        big += "\"} 1\n";
    }
    page.publish(big);
    auto served = site.serve(page, "");
    // Gone as soon as the request is out: the first piece of the answer is refused (a reset),
    // the next write meets a closed pipe.
    TlsTestRequest leaving = site.request();
    leaving.read_at_most = 0;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tls_test_get(served->port(), leaving).handshake);
    const TlsTestAnswer whole = tls_test_get(served->port(), site.request());
    EXPECT_GT(whole.bytes.size(), big.size());
}

TEST(SecureEndpoint, AsksForClientCertificatesAsThePolicySays) {
    SecureSite site;
    PublishedPage page;
    page.publish("a 1\n");
    auto served = site.serve(page,
                             "  client_auth_type: RequireAndVerifyClientCert\n"
                             "  client_ca_file: ca.crt\n",
                             false);
    TlsTestRequest with = site.request("");
    with.cert_file = site.file("client.crt");
    with.key_file = site.file("client.key");
    EXPECT_THAT(tls_test_get(served->port(), with).bytes, StartsWith("HTTP/1.1 200 OK"));

    // None shown, or one the CA did not sign: no answer (with TLS 1.3 the client learns it
    // only after its side of the handshake).
    EXPECT_THAT(tls_test_get(served->port(), site.request("")).bytes, Not(HasSubstr("HTTP/")));
    TestCertificateRequest own;
    own.common_name = "stranger";
    own.extended_key_usage = "clientAuth";
    const TestIdentity stranger = make_test_certificate(own, nullptr);
    write_certificate_pem(stranger.cert.get(), site.dir.path() / "stranger.crt");
    write_private_key_pem(stranger.key.get(), site.dir.path() / "stranger.key");
    with.cert_file = site.file("stranger.crt");
    with.key_file = site.file("stranger.key");
    EXPECT_THAT(tls_test_get(served->port(), with).bytes, Not(HasSubstr("HTTP/")));
}

TEST(SecureEndpoint, KeepsToItsLowestTlsVersion) {
    SecureSite site;
    PublishedPage page;
    auto served = site.serve(page, "  min_version: TLS13\n");
    TlsTestRequest old = site.request();
    old.max_version = TLS1_2_VERSION;
    EXPECT_FALSE(tls_test_get(served->port(), old).handshake);
    EXPECT_THAT(tls_test_get(served->port(), site.request()).bytes, StartsWith("HTTP/1.1 200"));
}

TEST(SecureEndpoint, ServesARenewedCertificateFromTheNextConnection) {
    SecureSite site;
    PublishedPage page;
    auto served = site.serve(page, "");
    const std::string first = tls_test_get(served->port(), site.request()).peer_cert;
    ASSERT_FALSE(first.empty());

    // Renewed: the files change (their times moved on, as a renewal's would be).
    const auto then = std::filesystem::last_write_time(site.dir.path() / "server.crt");
    site.issue("server", "serverAuth");
    for (const char* f : {"server.crt", "server.key"})
        std::filesystem::last_write_time(site.dir.path() / f, then + std::chrono::seconds(5));
    const std::string renewed = tls_test_get(served->port(), site.request()).peer_cert;
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, first);

    // A renewal that cannot be used (a key cut short) leaves the last good certificate served.
    write_file(site.dir.path() / "server.key", "-----BEGIN PRIVATE KEY-----\n");
    std::filesystem::last_write_time(site.dir.path() / "server.key",
                                     then + std::chrono::seconds(10));
    const TlsTestAnswer kept = tls_test_get(served->port(), site.request());
    EXPECT_EQ(kept.peer_cert, renewed);
    EXPECT_THAT(kept.bytes, StartsWith("HTTP/1.1 200"));
}

TEST(SecureEndpoint, AWebConfigWhoseFilesCannotServeFailsAtStart) {
    SecureSite site;
    const struct {
        std::string text;
        const char* says;
    } cases[] = {
        {"tls_server_config:\n  cert_file: none.crt\n  key_file: server.key\n",
         "cannot use the certificate '"},
        {"tls_server_config:\n  cert_file: server.crt\n  key_file: client.key\n",
         "client.key': key values mismatch"},
        {"tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
         "  client_auth_type: VerifyClientCertIfGiven\n  client_ca_file: none.crt\n",
         "cannot use the client CA '"},
    };
    for (const auto& c : cases) {
        write_file(site.dir.path() / "web.yml", c.text);
        const auto security = EndpointSecurity::load(site.file("web.yml"));
        ASSERT_FALSE(security) << c.text;
        EXPECT_THAT(security.error(), HasSubstr(c.says)) << c.text;
        EXPECT_THAT(security.error(), HasSubstr("web.yml")) << c.text;
    }
}
