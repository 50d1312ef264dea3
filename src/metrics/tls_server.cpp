#include "metrics/tls_server.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <filesystem>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/openssl_reason.h"
#include "common/os_error.h"
#include "common/sigpipe_guard.h"
#include "common/tcp_listener.h"
#include "common/text.h"
#include "common/tls_io_deadline.h"

using Clock = std::chrono::steady_clock;

namespace {

struct OpenSslFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
};

int protocol_of(TlsVersion version) {
    switch (version) {
        case TlsVersion::Tls10:
            return TLS1_VERSION;
        case TlsVersion::Tls11:
            return TLS1_1_VERSION;
        case TlsVersion::Tls12:
            return TLS1_2_VERSION;
        case TlsVersion::Tls13:
            break;
    }
    return TLS1_3_VERSION;
}

// A certificate shown but not checked (RequestClientCert, RequireAnyClientCert).
int accept_any_certificate(int, X509_STORE_CTX*) {
    return 1;
}

int verify_mode(ClientAuth auth) {
    switch (auth) {
        case ClientAuth::NoClientCert:
            return SSL_VERIFY_NONE;
        case ClientAuth::RequestClientCert:
        case ClientAuth::VerifyClientCertIfGiven:
            return SSL_VERIFY_PEER;
        case ClientAuth::RequireAnyClientCert:
        case ClientAuth::RequireAndVerifyClientCert:
            break;
    }
    return SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
}

// When each file was last changed; a file that cannot be looked at counts as changed.
using FileTimes = std::vector<std::filesystem::file_time_type>;
FileTimes times_of(const TlsServerSettings& s) {
    FileTimes times;
    for (const auto* file : {&s.cert_file, &s.key_file, &s.client_ca_file}) {
        std::error_code error;
        times.push_back(file->empty() ? std::filesystem::file_time_type{}
                                      : std::filesystem::last_write_time(utf8_path(*file), error));
        if (error) times.back() = std::filesystem::file_time_type::min();
    }
    return times;
}

}  // namespace

struct TlsServer::Loaded {
    std::unique_ptr<SSL_CTX, OpenSslFree> context;
    FileTimes times;
};

namespace {

Result<std::shared_ptr<TlsServer::Loaded>> load(const TlsServerSettings& s) {
    ERR_clear_error();
    auto loaded = std::make_shared<TlsServer::Loaded>();
    loaded->times = times_of(s);
    loaded->context.reset(SSL_CTX_new(TLS_server_method()));
    SSL_CTX* ctx = loaded->context.get();
    if (!ctx) return Failure{"cannot set up TLS: " + openssl_reason("out of memory")};
    SSL_CTX_set_min_proto_version(ctx, protocol_of(s.min_version));
    if (s.max_version) SSL_CTX_set_max_proto_version(ctx, protocol_of(*s.max_version));
    if (SSL_CTX_use_certificate_chain_file(ctx, s.cert_file.c_str()) != 1)
        return Failure{"cannot use the certificate '" + s.cert_file +
                       "': " + openssl_reason("unreadable")};
    if (SSL_CTX_use_PrivateKey_file(ctx, s.key_file.c_str(), SSL_FILETYPE_PEM) != 1)
        return Failure{"cannot use the key '" + s.key_file + "': " + openssl_reason("unreadable")};
    if (SSL_CTX_check_private_key(ctx) != 1)
        return Failure{"the key '" + s.key_file + "' is not the certificate's ('" + s.cert_file +
                       "'): " + openssl_reason("they differ")};
    if (!s.client_ca_file.empty()) {
        if (SSL_CTX_load_verify_locations(ctx, s.client_ca_file.c_str(), nullptr) != 1)
            return Failure{"cannot use the client CA '" + s.client_ca_file +
                           "': " + openssl_reason("unreadable")};
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(s.client_ca_file.c_str()))
            SSL_CTX_set_client_CA_list(ctx, names);
    }
    const bool checks = s.client_auth == ClientAuth::VerifyClientCertIfGiven ||
                        s.client_auth == ClientAuth::RequireAndVerifyClientCert;
    SSL_CTX_set_verify(ctx, verify_mode(s.client_auth), checks ? nullptr : accept_any_certificate);
    // One request per connection: nothing gained from resuming sessions, and no ticket keys to
    // keep.
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    ERR_clear_error();
    return loaded;
}

// Reads and writes through TLS, each socket read and write bounded by the call's time.
class TlsChannel : public ByteChannel {
  public:
    TlsChannel(std::unique_ptr<SSL, OpenSslFree> ssl, std::unique_ptr<TlsIoDeadline> deadline)
        : ssl_(std::move(ssl)), deadline_(std::move(deadline)) {}
    ~TlsChannel() override {
        if (!established_) return;
        // A polite close_notify, with no waiting for the peer's.
        deadline_->at = Clock::now() + std::chrono::milliseconds(100);
        SSL_shutdown(ssl_.get());
        ERR_clear_error();
    }

    // The server's side of the handshake, done by the deadline given at construction.
    Status handshake() {
        clear_socket_error();
        const int rc = SSL_accept(ssl_.get());
        if (rc == 1) {
            established_ = true;
            return {};
        }
        const int kind = SSL_get_error(ssl_.get(), rc);
        const long socket_error = last_socket_error();
        if (deadline_->expired || Clock::now() >= deadline_->at) {
            ERR_clear_error();
            return Failure{"the TLS handshake did not end in time"};
        }
        if (kind == SSL_ERROR_SYSCALL && socket_error == 0) {
            ERR_clear_error();
            return Failure{"the peer closed the connection during the TLS handshake"};
        }
        return Failure{"TLS handshake failed: " + reason(kind, socket_error)};
    }

    Result<std::string> receive(std::size_t limit, std::chrono::milliseconds timeout) override {
        deadline_->at = Clock::now() + timeout;
        deadline_->expired = false;
        std::string bytes(limit, '\0');
        std::size_t got = 0;
        clear_socket_error();
        const int rc = SSL_read_ex(ssl_.get(), bytes.data(), limit, &got);
        if (rc == 1) {
            bytes.resize(got);
            return bytes;
        }
        const int kind = SSL_get_error(ssl_.get(), rc);
        const long socket_error = last_socket_error();
        if (deadline_->expired)
            return Failure{"nothing arrived within " + std::to_string(timeout.count()) + " ms",
                           RECEIVE_TIMED_OUT};
        if (kind == SSL_ERROR_ZERO_RETURN || (kind == SSL_ERROR_SYSCALL && socket_error == 0) ||
            ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return std::string();  // the peer closed
        }
        return Failure{"TLS receive failed: " + reason(kind, socket_error)};
    }

    Status send(std::string_view bytes, std::chrono::milliseconds timeout) override {
        deadline_->at = Clock::now() + timeout;
        deadline_->expired = false;
        while (!bytes.empty()) {
            std::size_t sent = 0;
            clear_socket_error();
            if (SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &sent) != 1) {
                const int kind = SSL_get_error(ssl_.get(), 0);
                if (deadline_->expired) {
                    ERR_clear_error();
                    return Failure{"the peer took nothing within " +
                                   std::to_string(timeout.count()) + " ms"};
                }
                return Failure{"TLS send failed: " + reason(kind, last_socket_error())};
            }
            bytes.remove_prefix(sent);
        }
        return {};
    }

  private:
    static std::string reason(int kind, long socket_error) {
        return openssl_reason(kind == SSL_ERROR_SYSCALL ? socket_error_text(socket_error)
                                                        : "the connection failed");
    }

    // OpenSSL writes with plain write(): SIGPIPE is held back from the handshake to the
    // close_notify (first here, so it is given back last).
    SigpipeGuard no_sigpipe_;
    std::unique_ptr<SSL, OpenSslFree> ssl_;
    std::unique_ptr<TlsIoDeadline> deadline_;
    bool established_ = false;
};

}  // namespace

TlsServer::TlsServer(TlsServerSettings settings, std::shared_ptr<Loaded> loaded)
    : settings_(std::move(settings)), loaded_(std::move(loaded)) {}

TlsServer::~TlsServer() = default;

Result<std::shared_ptr<TlsServer>> TlsServer::create(const TlsServerSettings& settings) {
    auto loaded = load(settings);
    if (!loaded) return loaded.failure();
    return std::shared_ptr<TlsServer>(new TlsServer(settings, std::move(*loaded)));
}

std::shared_ptr<TlsServer::Loaded> TlsServer::current() {
    std::lock_guard lock(mutex_);
    if (times_of(settings_) == loaded_->times) return loaded_;
    auto renewed = load(settings_);
    if (renewed) {
        loaded_ = std::move(*renewed);
        diag_log().warning("metrics endpoint: TLS files read again after a change ('" +
                           settings_.cert_file + "')");
    } else {
        // The same files are not tried again until they change once more.
        loaded_->times = times_of(settings_);
        diag_log().error(
            "metrics endpoint: the changed TLS files cannot be used, the previous "
            "ones stay in use",
            renewed.error());
    }
    return loaded_;
}

Result<std::unique_ptr<ByteChannel>> TlsServer::accept(const TcpConnection& conn,
                                                       Clock::time_point deadline) {
    const std::shared_ptr<Loaded> loaded = current();
    ERR_clear_error();
    std::unique_ptr<SSL, OpenSslFree> ssl(SSL_new(loaded->context.get()));
    if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(conn.native())) != 1)
        return Failure{"cannot set up TLS: " + openssl_reason("out of memory")};
    auto io = std::make_unique<TlsIoDeadline>(TlsIoDeadline{conn.native(), deadline});
    TlsIoDeadline::watch(ssl.get(), *io);
    auto channel = std::make_unique<TlsChannel>(std::move(ssl), std::move(io));
    if (Status done = channel->handshake(); !done) return done.failure();
    return std::unique_ptr<ByteChannel>(std::move(channel));
}
