/*
 * Makes test keys and certificates and runs a loopback server thread that completes a TLS
 * handshake or, by its behaviour, stays silent, hangs up or answers with something other than TLS.
 * A certificate is built by make_identity, gets its extensions and is signed last. A server has
 * its socket and port before its thread starts; serve then takes connections one at a time and
 * passes each to serve_one. Sockets are non-blocking and polled, so the thread soon notices a stop
 * request. Set-up errors are thrown through fail.
 */
#include "support/tls_test_server.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>

// Socket calls go through OpenSSL's portable BIO layer; only the address constants come from
// the system headers.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN  // without wincrypt.h, whose X509_NAME would hide OpenSSL's
#include <winsock2.h>
#else
#include <signal.h>
#include <sys/socket.h>
#endif

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for any test, short enough that a forgotten server cannot outlive the run.
constexpr auto SERVER_LIFETIME = 30s;
// Connections are served one after another, so this also limits how long one client can hold up
// the next.
constexpr auto CONNECTION_LIFETIME = 5s;
constexpr auto POLL_INTERVAL = 2ms;
constexpr int MAX_CONNECTIONS = 8;
// 30 s at 2 ms a turn is 15000, so a loop that sleeps each turn reaches its deadline before this
// count.
constexpr int MAX_POLLS = 20000;  // more than SERVER_LIFETIME / POLL_INTERVAL

struct SslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};

[[noreturn]] void fail(const std::string& what) {
    char reason[256] = {};
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    // Errors left in the thread's queue could be taken for the cause of a later failure.
    ERR_clear_error();
    throw std::runtime_error(what + ": " + reason);
}

std::unique_ptr<EVP_PKEY, EvpPkeyFree> make_key() {
    // EC keys keep generation fast, which matters under the sanitizers.
    std::unique_ptr<EVP_PKEY, EvpPkeyFree> key(EVP_EC_gen("P-256"));
    if (!key) fail("key generation");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) fail("extension " + value);
    const int added = X509_add_ext(cert, ext, -1);
    // X509_add_ext stored a copy, so ext is freed here whether or not adding worked.
    X509_EXTENSION_free(ext);
    if (added != 1) fail("adding extension " + value);
}

// Returns the certificate unsigned, for the caller to extend and sign. Both times are offsets from
// now: -24h means valid since yesterday. Without an issuer the certificate names itself.
TestIdentity make_identity(const std::string& common_name, std::chrono::seconds not_before,
                           std::chrono::seconds not_after, const TestIdentity* issuer) {
    static std::atomic<long> next_serial{1};
    TestIdentity id{std::unique_ptr<X509, X509Free>(X509_new()), make_key()};
    X509* cert = id.cert.get();
    if (!cert) fail("X509_new");
    X509_set_version(cert, X509_VERSION_3);
    // One counter for the process gives each certificate its own serial number, even when threads
    // make them at once.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), next_serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(not_before.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(not_after.count()));
    X509_set_pubkey(cert, id.key.get());
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Norvane Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1,
                               0);
    // Must come after the subject entries: the self-issued case copies name as it is now.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer->cert.get()) : name);
    return id;
}

// Has to be the last step, as the signature covers the extensions and all other fields. X509_sign
// returns the signature's length, so 0 means failure.
void sign(TestIdentity& id, const TestIdentity* issuer) {
    EVP_PKEY* key = issuer ? issuer->key.get() : id.key.get();
    if (X509_sign(id.cert.get(), key, EVP_sha256()) <= 0) fail("signing");
}

int port_of(int fd) {
    std::unique_ptr<BIO_ADDR, decltype(&BIO_ADDR_free)> addr(BIO_ADDR_new(), BIO_ADDR_free);
    BIO_sock_info_u info{};
    info.addr = addr.get();
    if (!addr || !BIO_sock_info(fd, BIO_SOCK_INFO_ADDRESS, &info)) fail("reading the port");
    // The 1 asks for the number as text, such as "40123", not a service name, which stoi could not
    // read.
    char* service = BIO_ADDR_service_string(addr.get(), 1);
    if (!service) fail("reading the port");
    const int port = std::stoi(service);
    OPENSSL_free(service);
    return port;
}

int listen_on_loopback(const std::string& ip = "127.0.0.1") {
    BIO_ADDRINFO* found = nullptr;
    const int family = ip.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    if (!BIO_lookup_ex(ip.c_str(), "0", BIO_LOOKUP_SERVER, family, SOCK_STREAM, 0, &found))
        fail("loopback address");
    const int fd = BIO_socket(family, SOCK_STREAM, 0, 0);
    const bool listening =
        fd >= 0 && BIO_listen(fd, BIO_ADDRINFO_address(found), BIO_SOCK_NONBLOCK);
    BIO_ADDRINFO_free(found);
    if (!listening) {
        if (fd >= 0) BIO_closesocket(fd);
        fail("listening on " + ip);
    }
    return fd;
}

#ifdef _WIN32
void ignore_sigpipe_on_this_thread() {}
#else
// The client may hang up while we still write (session tickets, close_notify, garbage); the
// resulting SIGPIPE must not end the test run. It stays pending and dies with this thread.
void ignore_sigpipe_on_this_thread() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}
#endif

// FirstBytes succeeds once anything arrives; Closed drains data until the connection ends.
enum class ReadUntil { FirstBytes, Closed };

// Reads and drops what the client sends, on a non-blocking socket, within the deadline.
bool read_from_client(BIO* bio, ReadUntil until, Clock::time_point deadline,
                      const std::stop_token& stop) {
    char buffer[4096];
    for (int i = 0; i < MAX_POLLS && !stop.stop_requested() && Clock::now() < deadline; ++i) {
        const int n = BIO_read(bio, buffer, sizeof buffer);
        if (n > 0 && until == ReadUntil::FirstBytes) return true;
        // An end or a lasting error counts as success for Closed and as failure for FirstBytes,
        // whose caller still wants to write.
        if (n == 0 || (n < 0 && !BIO_should_retry(bio))) return until == ReadUntil::Closed;
        if (n < 0) std::this_thread::sleep_for(POLL_INTERVAL);
    }
    return false;
}

// Reads the client's first TLS record whole (its 5-byte header gives the length), so closing
// afterwards leaves nothing unread and the client sees an orderly end, not a reset.
void read_first_record(BIO* bio, Clock::time_point deadline, const std::stop_token& stop) {
    unsigned char buffer[4096];
    size_t have = 0;
    for (int i = 0; i < MAX_POLLS && !stop.stop_requested() && Clock::now() < deadline; ++i) {
        // Until 5 bytes are in, only the header is asked for, so buffer[3] and buffer[4] are not
        // read unset. Length bytes 02 00 give 5 + 512 = 517.
        const size_t want = have < 5 ? 5 : 5 + ((size_t{buffer[3]} << 8) | buffer[4]);
        if (have >= want || want > sizeof buffer) return;
        const int n = BIO_read(bio, buffer + have, static_cast<int>(want - have));
        if (n > 0) {
            have += static_cast<size_t>(n);
            continue;
        }
        if (n == 0 || !BIO_should_retry(bio)) return;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

}  // namespace

TestIdentity make_test_ca(const std::string& common_name) {
    auto ca = make_identity(common_name, -24h, 24h * 365, nullptr);
    add_extension(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    sign(ca, nullptr);
    return ca;
}

TestIdentity make_test_certificate(const TestCertificateRequest& request,
                                   const TestIdentity* issuer) {
    auto id = make_identity(request.common_name, request.not_before, request.not_after, issuer);
    // Without an issuer the leaf is self-signed, so it is its own signer here and in sign.
    X509* signer = issuer ? issuer->cert.get() : id.cert.get();
    add_extension(id.cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(id.cert.get(), signer, NID_ext_key_usage, request.extended_key_usage);
    std::string names;
    for (const auto& dns : request.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : request.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
    if (!names.empty()) add_extension(id.cert.get(), signer, NID_subject_alt_name, names);
    sign(id, issuer);
    return id;
}

void write_certificate_pem(const X509* cert, const std::filesystem::path& path) {
    std::unique_ptr<BIO, BioFree> out(BIO_new_file(path.string().c_str(), "w"));
    if (!out || PEM_write_bio_X509(out.get(), cert) != 1) fail("writing " + path.string());
}

void write_private_key_pem(const EVP_PKEY* key, const std::filesystem::path& path) {
    std::unique_ptr<BIO, BioFree> out(BIO_new_file(path.string().c_str(), "w"));
    if (!out || PEM_write_bio_PrivateKey(out.get(), const_cast<EVP_PKEY*>(key), nullptr, nullptr, 0,
                                         nullptr, nullptr) != 1)
        fail("writing " + path.string());
}

int unused_loopback_port() {
    const int fd = listen_on_loopback();
    const int port = port_of(fd);
    BIO_closesocket(fd);
    return port;
}

TlsTestServer::TlsTestServer(const TestIdentity& identity, const std::string& ip)
    : behaviour_(Behaviour::Handshake) {
    ctx_.reset(SSL_CTX_new(TLS_server_method()));
    // The context takes its own references to certificate and key, so identity need not outlive
    // the server's constructor.
    if (!ctx_ || SSL_CTX_use_certificate(ctx_.get(), identity.cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx_.get(), identity.key.get()) != 1)
        fail("server TLS context");
    start(ip);
}

TlsTestServer::TlsTestServer(Behaviour behaviour) : behaviour_(behaviour) {
    // ctx_ stays empty in this constructor, and the handshake path needs it.
    if (behaviour == Behaviour::Handshake) throw std::logic_error("a handshake needs an identity");
    start();
}

TlsTestServer::~TlsTestServer() {
    // The thread accepts on listen_fd_, so it has to be joined before the socket is closed;
    // leaving the join to the jthread member would come too late.
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (listen_fd_ >= 0) BIO_closesocket(listen_fd_);
}

void TlsTestServer::start(const std::string& ip) {
    listen_fd_ = listen_on_loopback(ip);
    port_ = port_of(listen_fd_);
    // Started last, because serve reads listen_fd_ at once and ctx_ and behaviour_ when a
    // connection comes.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

void TlsTestServer::serve(const std::stop_token& stop) {
    ignore_sigpipe_on_this_thread();
    const auto end = Clock::now() + SERVER_LIFETIME;
    int served = 0;
    for (int i = 0;
         i < MAX_POLLS && served < MAX_CONNECTIONS && !stop.stop_requested() && Clock::now() < end;
         ++i) {
        const int fd = BIO_accept_ex(listen_fd_, nullptr, BIO_SOCK_NONBLOCK);
        // Any accept error, above all that no client is waiting, just leads to another poll.
        if (fd < 0) {
            std::this_thread::sleep_for(POLL_INTERVAL);
            continue;
        }
        ++served;
        serve_one(fd, stop);
        // serve_one leaves fd open on every path (BIO_NOCLOSE), so this is its one close.
        BIO_closesocket(fd);
    }
    ERR_clear_error();
}

void TlsTestServer::serve_one(int fd, const std::stop_token& stop) {
    const auto deadline = Clock::now() + CONNECTION_LIFETIME;
    std::unique_ptr<BIO, BioFree> raw(BIO_new_socket(fd, BIO_NOCLOSE));
    if (!raw) return;
    if (behaviour_ == Behaviour::Silent) {
        read_from_client(raw.get(), ReadUntil::Closed, deadline, stop);
        return;
    }
    if (behaviour_ == Behaviour::Closes) {
        read_first_record(raw.get(), deadline, stop);
        return;
    }
    if (behaviour_ == Behaviour::Garbage) {
        static const char garbage[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        if (read_from_client(raw.get(), ReadUntil::FirstBytes, deadline, stop))
            BIO_write(raw.get(), garbage, sizeof garbage - 1);
        read_from_client(raw.get(), ReadUntil::Closed, deadline, stop);
        return;
    }
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(ctx_.get()));
    // SSL gets a BIO of its own on the same fd; raw stays usable for draining after the handshake.
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) return;
    for (int i = 0; i < MAX_POLLS && !stop.stop_requested() && Clock::now() < deadline; ++i) {
        const int rc = SSL_accept(ssl.get());
        if (rc == 1) {
            // Sends close_notify without waiting for the client's, which the raw read below takes
            // in undecoded.
            SSL_shutdown(ssl.get());
            // Waiting for the client's close keeps our close from resetting its last read.
            read_from_client(raw.get(), ReadUntil::Closed, deadline, stop);
            break;
        }
        const int kind = SSL_get_error(ssl.get(), rc);
        // WANT_READ and WANT_WRITE mean that the socket is not ready yet; anything else, such as a
        // client that rejects the certificate, ends the handshake.
        if (kind != SSL_ERROR_WANT_READ && kind != SSL_ERROR_WANT_WRITE) break;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    // SSL_get_error also looks at the thread's error queue, so leftovers would spoil the next
    // connection.
    ERR_clear_error();
}
