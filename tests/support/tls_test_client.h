#pragma once

// A TLS client of the test's own for HTTPS endpoints on loopback: it checks the server's
// certificate against a CA file, may show a certificate of its own, sends one request and reads
// the answer until the server closes. Portable: Linux and Windows (Wine) alike.
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/sigpipe_guard.h"
#include "common/tcp_connect.h"

struct TlsTestRequest {
    std::string ca_file;    // the server's certificate is checked against it
    std::string cert_file;  // the client's own certificate, when it shows one
    std::string key_file;   // and its key
    int max_version = 0;    // e.g. TLS1_2_VERSION; 0: the library's highest
    std::string head = "GET /metrics HTTP/1.1\r\nHost: t\r\n\r\n";
    std::size_t read_at_most = std::string::npos;  // then the client closes, mid-answer
};

struct TlsTestAnswer {
    bool handshake = false;  // false: no TLS session came about
    std::string bytes;       // what the server sent, until it closed
    std::string peer_cert;   // the server's certificate, DER
};

inline TlsTestAnswer tls_test_get(int port, const TlsTestRequest& request) {
    using namespace std::chrono_literals;
    const SigpipeGuard no_sigpipe;  // a server that closed first must not end the test program
    TlsTestAnswer answer;
    struct Free {
        void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
        void operator()(SSL* p) const { SSL_free(p); }
        void operator()(X509* p) const { X509_free(p); }
    };
    std::unique_ptr<SSL_CTX, Free> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), request.ca_file.c_str(), nullptr) != 1)
        return answer;
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    if (request.max_version) SSL_CTX_set_max_proto_version(ctx.get(), request.max_version);
    if (!request.cert_file.empty() &&
        (SSL_CTX_use_certificate_file(ctx.get(), request.cert_file.c_str(), SSL_FILETYPE_PEM) !=
             1 ||
         SSL_CTX_use_PrivateKey_file(ctx.get(), request.key_file.c_str(), SSL_FILETYPE_PEM) != 1))
        return answer;
    TcpConnection conn;
    const auto connected = connect_address("127.0.0.1", port, 2000ms, &conn);
    if (!connected || *connected != ConnectOutcome::Open) return answer;
    set_socket_io_timeout(conn.native(), 5000ms);
    std::unique_ptr<SSL, Free> ssl(SSL_new(ctx.get()));
    SSL_set_fd(ssl.get(), static_cast<int>(conn.native()));
    SSL_set1_host(ssl.get(), "127.0.0.1");
    if (SSL_connect(ssl.get()) != 1) {
        ERR_clear_error();
        return answer;
    }
    answer.handshake = true;
    if (std::unique_ptr<X509, Free> cert(SSL_get1_peer_certificate(ssl.get())); cert) {
        unsigned char* der = nullptr;
        const int size = i2d_X509(cert.get(), &der);
        if (size > 0) answer.peer_cert.assign(reinterpret_cast<char*>(der), size);
        OPENSSL_free(der);
    }
    std::size_t written = 0;
    if (SSL_write_ex(ssl.get(), request.head.data(), request.head.size(), &written) != 1) {
        ERR_clear_error();
        return answer;
    }
    char buffer[16384];
    std::size_t got = 0;
    for (int i = 0; i < 10000 && answer.bytes.size() < request.read_at_most &&
                    SSL_read_ex(ssl.get(), buffer, sizeof buffer, &got) == 1;
         ++i)
        answer.bytes.append(buffer, got);
    ERR_clear_error();
    return answer;
}
