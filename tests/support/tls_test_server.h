#pragma once

#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct EvpPkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};

// A certificate and its private key, made at test time so no key material lives in the repo.
struct TestIdentity {
    std::unique_ptr<X509, X509Free> cert;
    std::unique_ptr<EVP_PKEY, EvpPkeyFree> key;
};

struct TestCertificateRequest {
    std::string common_name;
    std::vector<std::string> dns_names;
    std::vector<std::string> ip_addresses;
    // Validity relative to now; negative values lie in the past.
    std::chrono::seconds not_before{-std::chrono::hours(24)};
    std::chrono::seconds not_after{std::chrono::hours(24 * 30)};
    std::string extended_key_usage = "serverAuth";  // "clientAuth" for a client's
};

// A self-signed CA able to sign test server certificates.
TestIdentity make_test_ca(const std::string& common_name);

// A server certificate signed by `issuer`, or self-signed when `issuer` is null.
TestIdentity make_test_certificate(const TestCertificateRequest& request,
                                   const TestIdentity* issuer);

void write_certificate_pem(const X509* cert, const std::filesystem::path& path);
void write_private_key_pem(const EVP_PKEY* key, const std::filesystem::path& path);

// A port on 127.0.0.1 that nothing listens on (bound once, then released).
int unused_loopback_port();

// One server on 127.0.0.1 with an ephemeral port, serving connections on a background thread
// for a bounded time. Destroying it stops the thread and closes every socket.
class TlsTestServer {
  public:
    enum class Behaviour {
        Handshake,  // TLS handshake with the identity, then close
        Garbage,    // wait for the client's first bytes, answer with non-TLS text
        Silent,     // accept and say nothing until the client gives up
        Closes,     // read the client's first record whole, then close without a word
    };

    // Behaviour::Handshake, listening on `ip` (a loopback address of either family).
    explicit TlsTestServer(const TestIdentity& identity, const std::string& ip = "127.0.0.1");
    explicit TlsTestServer(Behaviour behaviour);  // Garbage, Silent or Closes
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    int port() const { return port_; }

  private:
    void start(const std::string& ip = "127.0.0.1");
    void serve(const std::stop_token& stop);
    void serve_one(int fd, const std::stop_token& stop);

    Behaviour behaviour_;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::jthread thread_;  // last, so it stops before the members it uses go
};
