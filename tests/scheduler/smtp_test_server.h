#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/child_process.h"
#include "support/temp_dir.h"
#include "support/tls_test_server.h"

// Certificates made at test time: a CA, a server certificate for localhost and 127.0.0.1 that
// it signed, and one for another name.
struct SmtpCertificates {
    SmtpCertificates() {
        const TestIdentity ca = make_test_ca("Norvane Test Mail CA");
        const TestIdentity server =
            make_test_certificate({"localhost", {"localhost"}, {"127.0.0.1"}}, &ca);
        const TestIdentity other =
            make_test_certificate({"mail.example.org", {"mail.example.org"}, {}}, &ca);
        write_certificate_pem(ca.cert.get(), ca_file());
        write_certificate_pem(server.cert.get(), dir.path() / "server.pem");
        write_private_key_pem(server.key.get(), dir.path() / "server.key");
        write_certificate_pem(other.cert.get(), dir.path() / "other.pem");
        write_private_key_pem(other.key.get(), dir.path() / "other.key");
    }
    std::string ca_file() const { return (dir.path() / "ca.pem").string(); }
    TempDir dir;
};

// The Python SMTP server (aiosmtpd) on 127.0.0.1, with the sessions it recorded.
class SmtpTestServer {
  public:
    struct Options {
        int port = 587;
        std::string mode = "starttls";  // "plain", "starttls" or "implicit"
        std::string login;              // "user:password" to offer AUTH
        bool auth_on_plain = false;
        bool other_name = false;        // present the certificate for another name
        bool drop_at_data_end = false;  // read the message, then drop without answering
    };

    SmtpTestServer(const Options& options, const SmtpCertificates& certs) {
        std::vector<std::string> argv{"/usr/bin/python3",
                                      TEST_SOURCE_DIR "/support/smtp_server.py",
                                      "--port",
                                      std::to_string(options.port),
                                      "--mode",
                                      options.mode,
                                      "--out",
                                      out_.path().string()};
        const std::string name = options.other_name ? "other" : "server";
        for (const std::string& arg :
             {std::string("--cert"), (certs.dir.path() / (name + ".pem")).string(),
              std::string("--key"), (certs.dir.path() / (name + ".key")).string()})
            argv.push_back(arg);
        if (!options.login.empty()) {
            argv.push_back("--login");
            argv.push_back(options.login);
        }
        if (options.auth_on_plain) argv.push_back("--auth-on-plain");
        if (options.drop_at_data_end) argv.push_back("--drop-at-data-end");
        child_ = start_program(argv).value();
        std::string line, said;
        while (child_->read_line(line)) {
            if (line.rfind("READY ", 0) == 0) return;
            said += line + "\n";
        }
        throw std::runtime_error("the SMTP test server did not start:\n" + said);
    }
    ~SmtpTestServer() {
        child_->terminate();
        child_->wait();
    }

    // The recorded sessions once `count` have ended (a session is written when its
    // connection closes), at most after five seconds.
    std::vector<nlohmann::json> sessions(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::vector<nlohmann::json> out;
        do {
            out.clear();
            for (const auto& file : std::filesystem::directory_iterator(out_.path()))
                if (file.path().extension() == ".json")
                    out.push_back(nlohmann::json::parse(read_file(file.path())));
            if (out.size() >= count) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return out;
    }

  private:
    TempDir out_;
    std::shared_ptr<ChildProcess> child_;
};

// The bytes of a base64 text as the server recorded a part.
inline std::string decoded(const std::string& b64) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : b64) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) continue;
        buffer = (buffer << 6) | static_cast<unsigned>(at);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    return out;
}
