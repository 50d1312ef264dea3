// The report mailer against a real SMTP server (Python's aiosmtpd) on the mail ports of
// 127.0.0.1, in a network namespace of the test's own, with the password in a real
// gnome-keyring. The server records each session; the mail is read back with Python's email
// package.
#include <poll.h>

#include <gmock/gmock.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/diagnostic_log.h"
#include "core/capabilities.h"
#include "core/credential_store.h"
#include "scheduler/emailer.h"
#include "scheduler/smtp_test_server.h"
#include "support/loopback_listener.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

const std::string PASSWORD = "m41l-S3cret";
const std::string REPORT_BYTES = "IP,Alive,Ports\r\n127.0.0.1,True,22;80\r\n\xff\x00 bytes";

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// An SMTP server that answers every command as it should, one byte every 400 ms: no answer
// keeps the client waiting long, yet a whole send takes about half a minute.
class TricklingSmtpServer {
  public:
    TricklingSmtpServer() : thread_([this] { serve(); }) {}
    ~TricklingSmtpServer() {
        done_ = true;
        thread_.join();
    }
    int port() const { return listener_.port(); }

  private:
    bool trickle(int conn, const std::string& reply) {
        for (const char ch : reply) {
            if (done_ || ::send(conn, &ch, 1, MSG_NOSIGNAL) != 1) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        return true;
    }
    void serve() {
        pollfd waiting{listener_.fd(), POLLIN, 0};
        if (::poll(&waiting, 1, 5000) <= 0) return;
        const int conn = ::accept(listener_.fd(), nullptr, nullptr);
        if (conn < 0) return;
        std::string pending;
        bool in_data = false;
        bool going = trickle(conn, "220 trickle\r\n");
        for (int round = 0; going && !done_ && round < 200; ++round) {
            pollfd readable{conn, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            for (auto end = pending.find("\r\n"); going && end != std::string::npos;
                 end = pending.find("\r\n")) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                if (in_data) {
                    if (line == ".") {
                        in_data = false;
                        going = trickle(conn, "250 queued\r\n");
                    }
                } else if (line.starts_with("DATA")) {
                    in_data = true;
                    going = trickle(conn, "354 go on\r\n");
                } else if (line.starts_with("QUIT")) {
                    trickle(conn, "221 bye\r\n");
                    going = false;
                } else {
                    going = trickle(conn, "250 ok\r\n");
                }
            }
        }
        ::close(conn);
    }

    LoopbackListener listener_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

SmtpTestServer::Options server_on(int port, const char* mode, std::string login = "",
                                  bool auth_on_plain = false, bool other_name = false) {
    SmtpTestServer::Options options;
    options.port = port;
    options.mode = mode;
    options.login = std::move(login);
    options.auth_on_plain = auth_on_plain;
    options.other_name = other_name;
    return options;
}

// A plain server on port 25 that reads the message to its end, then drops the connection.
SmtpTestServer::Options dropping_at_data_end() {
    SmtpTestServer::Options options = server_on(25, "plain");
    options.drop_at_data_end = true;
    return options;
}

std::vector<std::string> verbs(const nlohmann::json& session) {
    return session["verbs"].get<std::vector<std::string>>();
}

class Mailer : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_fallback_store = true;
        set_capabilities(caps);
        ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
        write_file(report(), REPORT_BYTES);
    }
    void TearDown() override {
        delete_credential("Norvane", "smtp:reporter");
        diag_log().close();
        set_capabilities({});
    }
    std::string report() const { return (dir / "discovery_20261215_101500.csv").string(); }
    bool send(const Recipients& to = std::vector<std::string>{"a@example.org", "b@example.org"}) {
        return emailer.send_with_attachment("Norvane <reports@example.org>", to,
                                            "Norvane Report 20261215_101500",
                                            "Attached discovery report.", report());
    }
    void configure(int port, bool ssl, const std::string& user = "reporter") {
        ASSERT_TRUE(emailer.configure("127.0.0.1", std::to_string(port), user, ssl));
        lines.clear();
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return lines;
    }
    std::string diag() const { return read_text(dir / "norvane.log"); }
    // No password in any line, record or file the test can see.
    void expect_password_nowhere() {
        for (const auto& line : logged()) EXPECT_THAT(line, testing::Not(HasSubstr(PASSWORD)));
        EXPECT_THAT(diag(), testing::Not(HasSubstr(PASSWORD)));
    }

    static inline SmtpCertificates certs;
    TempDir dir;
    std::mutex mutex;
    std::vector<std::string> lines;
    Emailer emailer{[this](const std::string& line) {
                        std::lock_guard lock(mutex);
                        lines.push_back(line);
                    },
                    certs.ca_file()};
};

}  // namespace

TEST_F(Mailer, Port587UpgradesWithStartTlsLogsInAndDeliversTheAgreedMessage) {
    SmtpTestServer server(server_on(587, "starttls", "reporter:" + PASSWORD), certs);
    ASSERT_TRUE(store_credential("Norvane", "smtp:reporter", PASSWORD));
    configure(587, false);
    ASSERT_TRUE(send()) << testing::PrintToString(logged());
    EXPECT_THAT(logged(), ElementsAre("Email sent to ['a@example.org', 'b@example.org'] with "
                                      "attachment discovery_20261215_101500.csv"));

    const auto sessions = server.sessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    const auto& s = sessions[0];
    EXPECT_THAT(verbs(s), ElementsAre("EHLO", "STARTTLS", "EHLO", "AUTH", "MAIL", "RCPT", "RCPT",
                                      "DATA", "QUIT"));
    EXPECT_TRUE(s["tls_at_mail"].get<bool>());
    EXPECT_EQ(s["login"], "reporter");
    ASSERT_EQ(s["messages"].size(), 1u);
    const auto& m = s["messages"][0];
    EXPECT_EQ(m["mail_from"], "reports@example.org");
    EXPECT_EQ(m["rcpt_tos"], nlohmann::json({"a@example.org", "b@example.org"}));
    const auto& message = m["message"];
    std::vector<std::string> names;
    for (const auto& h : message["headers"]) names.push_back(h[0]);
    EXPECT_THAT(names, ElementsAre("From", "To", "Subject", "MIME-Version", "Content-Type"));
    EXPECT_EQ(message["headers"][0][1], "Norvane <reports@example.org>");
    EXPECT_EQ(message["headers"][1][1], "a@example.org, b@example.org");
    EXPECT_EQ(message["headers"][2][1], "Norvane Report 20261215_101500");
    EXPECT_EQ(message["headers"][3][1], "1.0");
    EXPECT_EQ(message["content_type"], "multipart/mixed");
    ASSERT_EQ(message["parts"].size(), 2u);
    EXPECT_EQ(message["parts"][0]["content_type"], "text/plain");
    EXPECT_EQ(message["parts"][0]["charset"], "utf-8");
    EXPECT_EQ(decoded(message["parts"][0]["payload_b64"]), "Attached discovery report.");
    EXPECT_EQ(message["parts"][1]["content_type"], "application/octet-stream");
    EXPECT_EQ(message["parts"][1]["filename"], "discovery_20261215_101500.csv");
    EXPECT_EQ(decoded(message["parts"][1]["payload_b64"]), REPORT_BYTES);
    expect_password_nowhere();
}

TEST_F(Mailer, WhereTlsBeginsFollowsThePortAndTheSslSwitch) {
    const struct {
        int port;
        bool use_ssl;
        const char* mode;
        std::vector<std::string> verbs;
        bool tls;
    } cases[] = {
        // Implicit TLS: no STARTTLS, on 465 and also on 587 when SSL is asked for.
        {465, true, "implicit", {"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}, true},
        {587, true, "implicit", {"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}, true},
        // Another port without SSL stays plain, even where the server offers STARTTLS.
        {25, false, "starttls", {"EHLO", "MAIL", "RCPT", "DATA", "QUIT"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        SmtpTestServer server(server_on(c.port, c.mode), certs);
        configure(c.port, c.use_ssl);  // no password stored: no login
        ASSERT_TRUE(send(std::string("a@example.org"))) << testing::PrintToString(logged());
        EXPECT_THAT(logged(), ElementsAre("Email sent to a@example.org with attachment "
                                          "discovery_20261215_101500.csv"));
        const auto sessions = server.sessions(1);
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(verbs(sessions[0]), c.verbs);
        EXPECT_EQ(sessions[0]["tls_at_mail"].get<bool>(), c.tls);
    }
}

TEST_F(Mailer, UnsafeOrRefusedSendsFailWithTheReasonAndARecord) {
    const struct {
        const char* name;
        SmtpTestServer::Options server;
        bool store_password;
        const char* reason;
        std::vector<std::string> verbs;  // what reached the server
    } cases[] = {
        {"no STARTTLS on 587", server_on(587, "plain"), false, "STARTTLS", {"EHLO"}},
        {"certificate for another name",
         server_on(587, "starttls", "", false, true),
         false,
         "SSL peer certificate",
         {"EHLO", "STARTTLS"}},
        {"no AUTH offered while a password is stored",
         server_on(587, "starttls"),
         true,
         "offers no login, but a password is stored for reporter; the mail was not sent without "
         "logging in",
         {"EHLO", "STARTTLS", "EHLO", "MAIL", "RCPT", "RCPT", "DATA"}},
        {"a wrong password",
         server_on(587, "starttls", "reporter:another"),
         true,
         "Login denied",
         {"EHLO", "STARTTLS", "EHLO", "AUTH"}},
        {"the connection dropped before the message was accepted",
         dropping_at_data_end(),
         false,
         "Failure when receiving data from the peer: the server closed the connection without "
         "answering",
         {"EHLO", "MAIL", "RCPT", "RCPT", "DATA"}},
    };
    int records = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer server(c.server, certs);
        if (c.store_password) {
            ASSERT_TRUE(store_credential("Norvane", "smtp:reporter", PASSWORD));
        }
        configure(c.server.port, false);
        EXPECT_FALSE(send());
        ASSERT_EQ(logged().size(), 1u);
        EXPECT_THAT(logged()[0], StartsWith("Email send failed: "));
        EXPECT_THAT(logged()[0], HasSubstr(c.reason));
        EXPECT_EQ(count_of(diag(), "ERROR Emailer.send_with_attachment failed\n"), ++records);
        const auto sessions = server.sessions(1);
        ASSERT_EQ(sessions.size(), 1u);
        auto seen = verbs(sessions[0]);
        if (!seen.empty() && seen.back() == "QUIT") seen.pop_back();
        EXPECT_EQ(seen, c.verbs);
        EXPECT_TRUE(sessions[0]["messages"].empty());  // nothing was delivered
        delete_credential("Norvane", "smtp:reporter");
    }
    expect_password_nowhere();
}

TEST_F(Mailer, FailuresFoundBeforeConnectingNeverReachTheServer) {
    SmtpTestServer server(server_on(25, "plain", "reporter:" + PASSWORD, true), certs);
    // Never configured: no host.
    EXPECT_FALSE(send());
    EXPECT_THAT(logged(), ElementsAre("Email send failed: no SMTP host is configured"));

    // A password would cross port 25 unencrypted.
    ASSERT_TRUE(store_credential("Norvane", "smtp:reporter", PASSWORD));
    configure(25, false);
    EXPECT_FALSE(send());
    EXPECT_THAT(logged(), ElementsAre("Email send failed: a password is stored for reporter, but "
                                      "the connection to 127.0.0.1:25 would not be encrypted (use "
                                      "port 587 or SSL); the mail was not sent"));

    // The attachment is missing.
    configure(25, false, "");
    std::filesystem::remove(report());
    EXPECT_FALSE(send());
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_THAT(logged()[0], StartsWith("Email send failed: cannot open '" + report() + "': "));
    EXPECT_TRUE(server.sessions(0).empty());
    expect_password_nowhere();
}

TEST_F(Mailer, ConfigureTakesThePortAsAWholeNumberAndLogsItAsGiven) {
    ASSERT_TRUE(emailer.configure("smtp.example.org", "0587", "reporter", true));
    EXPECT_THAT(logged(), ElementsAre("Emailer configured: smtp.example.org:0587 (user=reporter)"));
    const Emailer::Settings set = emailer.settings();
    EXPECT_EQ(set.smtp_port, 587);
    EXPECT_TRUE(set.use_ssl);

    EXPECT_FALSE(emailer.configure("other.example.org", "5 87", "someone", false));
    const Emailer::Settings after = emailer.settings();
    EXPECT_EQ(after.smtp_host, "other.example.org");  // the host is already replaced
    EXPECT_EQ(after.smtp_port, 587);
    EXPECT_EQ(after.username, "reporter");
    EXPECT_TRUE(after.use_ssl);
    EXPECT_EQ(logged().size(), 1u);
}

// However the server paces its answers, one send ends at the limit, with the reason.
TEST_F(Mailer, AServerThatTricklesItsAnswersIsGivenUpAtTheTimeLimit) {
    TricklingSmtpServer server;
    configure(server.port(), false, "");
    emailer.set_time_limit(std::chrono::seconds(2));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(send());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_THAT(logged()[0],
                StartsWith("Email send failed: the server at 127.0.0.1 did not take the mail "
                           "within 2 seconds, the limit for one mail ("));
}
