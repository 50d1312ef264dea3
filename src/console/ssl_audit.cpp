#include "console/ssl_audit.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <vector>

#include "common/diagnostic_log.h"
#include "common/openssl_reason.h"
#include "common/os_error.h"
#include "common/sigpipe_guard.h"
#include "common/tcp_connect.h"
#include "common/text.h"
#include "common/tls_io_deadline.h"
#include "console/system_roots.h"

namespace {

using Clock = std::chrono::steady_clock;

struct OpenSslFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(GENERAL_NAMES* p) const { GENERAL_NAMES_free(p); }
    void operator()(ASN1_OCTET_STRING* p) const { ASN1_OCTET_STRING_free(p); }
};
template <typename T>
using OpenSslPtr = std::unique_ptr<T, OpenSslFree>;

// Every expected failure; its text follows "SSL audit error: ".
class AuditFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

bool is_ip_literal(const std::string& target) {
    OpenSslPtr<ASN1_OCTET_STRING> ip(a2i_IPADDRESS(target.c_str()));
    ERR_clear_error();  // a host name is not an error here
    return ip != nullptr;
}

std::string handshake_failure(SSL* ssl, int rc, const TlsIoDeadline& deadline,
                              std::chrono::milliseconds timeout, long socket_error) {
    const int kind = SSL_get_error(ssl, rc);
    std::string fallback = "the connection failed";
    const unsigned long last = ERR_peek_last_error();
    // A socket timeout surfaces as "try again": the server stayed silent until
    // the deadline.
    if (deadline.expired || Clock::now() >= deadline.at || kind == SSL_ERROR_WANT_READ ||
        kind == SSL_ERROR_WANT_WRITE) {
        ERR_clear_error();
        return "no answer from the server within " + std::to_string(timeout.count()) + " ms";
    }
    // OpenSSL 3 calls an end without close_notify "unexpected eof while reading".
    if ((kind == SSL_ERROR_SYSCALL && (rc == 0 || socket_error == 0)) ||
        (kind == SSL_ERROR_SSL && ERR_GET_LIB(last) == ERR_LIB_SSL &&
         ERR_GET_REASON(last) == SSL_R_UNEXPECTED_EOF_WHILE_READING)) {
        ERR_clear_error();
        return "the server closed the connection";
    }
    if (kind == SSL_ERROR_SYSCALL) fallback = socket_error_text(socket_error);
    return openssl_reason(fallback);
}

std::string one_line_name(const X509_NAME* name) {
    OpenSslPtr<BIO> out(BIO_new(BIO_s_mem()));
    if (!out) throw AuditFailure("out of memory");
    // RFC 2253 layout, but UTF-8 text stays readable instead of becoming \XX
    // escapes.
    const unsigned long flags = XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB;
    if (X509_NAME_print_ex(out.get(), name, 0, flags) < 0) return "(unreadable)";
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    // Control characters are escaped by the layout, but C1 controls and bidirectional
    // overrides in UTF-8 are not.
    return size > 0 ? display_text(std::string_view(data, static_cast<size_t>(size)))
                    : std::string();
}

std::string ip_text(const ASN1_OCTET_STRING* ip) {
    const unsigned char* b = ASN1_STRING_get0_data(ip);
    const int len = ASN1_STRING_length(ip);
    char text[64] = {};
    if (len == 4) {
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return text;
    }
    if (len == 16) {
        std::string out;
        for (int i = 0; i < 16; i += 2) {
            std::snprintf(text, sizeof text, "%s%x", i ? ":" : "", (b[i] << 8) | b[i + 1]);
            out += text;
        }
        return out;
    }
    return "(malformed address)";
}

// A certificate's DNS names are attacker-chosen bytes: keep the line printable.
std::string printable(const ASN1_STRING* s) {
    const unsigned char* data = ASN1_STRING_get0_data(s);
    std::string out;
    for (int i = 0; i < ASN1_STRING_length(s); ++i)
        out += (data[i] >= 0x20 && data[i] < 0x7f) ? static_cast<char>(data[i]) : '?';
    return out;
}

std::string alternative_names(X509* cert) {
    OpenSslPtr<GENERAL_NAMES> names(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    std::string out;
    const int count = names ? sk_GENERAL_NAME_num(names.get()) : 0;
    for (int i = 0; i < count; ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
        std::string item;
        if (name->type == GEN_DNS) item = printable(name->d.dNSName);
        if (name->type == GEN_IPADD) item = ip_text(name->d.iPAddress);
        if (item.empty()) continue;
        out += (out.empty() ? "" : ", ") + item;
    }
    return out.empty() ? "none" : out;
}

std::string utc_text(const ASN1_TIME* when) {
    std::tm tm{};
    if (!when || ASN1_TIME_to_tm(when, &tm) != 1) return "(unreadable)";
    char text[96] = {};  // room for any int, which keeps -Wformat-truncation quiet
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return text;
}

std::vector<std::string> describe(SSL* ssl, X509* cert, const std::string& target) {
    std::vector<std::string> lines;
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl);
    lines.push_back(std::string("Protocol: ") + SSL_get_version(ssl));
    lines.push_back(std::string("Cipher: ") + (cipher ? SSL_CIPHER_get_name(cipher) : "none") +
                    " (" + std::to_string(cipher ? SSL_CIPHER_get_bits(cipher, nullptr) : 0) +
                    " bits)");
    lines.push_back("Subject: " + one_line_name(X509_get_subject_name(cert)));
    lines.push_back("Issuer: " + one_line_name(X509_get_issuer_name(cert)));
    lines.push_back("Alternative names: " + alternative_names(cert));
    lines.push_back("Valid from: " + utc_text(X509_get0_notBefore(cert)));

    const ASN1_TIME* not_after = X509_get0_notAfter(cert);
    int days = 0;
    int seconds = 0;
    if (!not_after || ASN1_TIME_diff(&days, &seconds, nullptr, not_after) != 1) {
        ERR_clear_error();
        throw AuditFailure("cannot read the certificate's expiry date");
    }
    const bool expired = days < 0 || seconds < 0;
    lines.push_back("Valid until: " + utc_text(not_after) + " (" +
                    (expired ? "EXPIRED " + std::to_string(-days) + " days ago"
                             : std::to_string(days) + " days left") +
                    ")");

    const long verify = SSL_get_verify_result(ssl);
    const bool trusted = verify == X509_V_OK;
    lines.push_back(trusted ? "Chain: trusted"
                            : std::string("Chain: NOT trusted (") +
                                  X509_verify_cert_error_string(verify) + ")");

    const bool matches = is_ip_literal(target) ? X509_check_ip_asc(cert, target.c_str(), 0) == 1
                                               : X509_check_host(cert, target.c_str(),
                                                                 target.size(), 0, nullptr) == 1;
    ERR_clear_error();
    lines.push_back(matches ? "Host name: matches" : "Host name: does NOT match " + target);
    lines.push_back(trusted && matches && !expired ? "SSL audit: OK" : "SSL audit: PROBLEMS FOUND");
    return lines;
}

OpenSslPtr<SSL_CTX> make_context(const SslAuditOptions& options) {
    OpenSslPtr<SSL_CTX> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) throw AuditFailure("cannot set up TLS: " + openssl_reason("unknown reason"));
    // No protocol floor of our own (the system's configuration may still set
    // one): the point is to report what the server negotiates, old versions
    // included.
    SSL_CTX_set_min_proto_version(ctx.get(), 0);
    // Never abort on an untrusted chain: the report shows the verification result
    // instead.
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
    const bool roots_loaded =
        options.ca_file.empty()
            ? load_system_roots(ctx.get())
            : SSL_CTX_load_verify_locations(ctx.get(), options.ca_file.c_str(), nullptr) == 1;
    if (!roots_loaded) {
        throw AuditFailure("cannot load trusted certificates" +
                           (options.ca_file.empty() ? "" : " from " + options.ca_file) + ": " +
                           openssl_reason("unknown reason"));
    }
    return ctx;
}

void audit(const std::string& typed_target, const std::function<void(const std::string&)>& log,
           const SslAuditOptions& options) {
    if (typed_target.empty()) throw AuditFailure("no target given");
    const std::string target = host_without_brackets(typed_target);
    const auto deadline = Clock::now() + options.timeout;

    auto ctx = make_context(options);
    TcpConnection conn;
    std::string address;
    const auto connected = tcp_connect(target, options.port, options.timeout, &conn, &address);
    if (!connected) throw AuditFailure(connected.error());
    if (*connected != ConnectOutcome::Open)
        throw AuditFailure("cannot connect to " + address_and_port(address, options.port));

    OpenSslPtr<SSL> ssl(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), static_cast<int>(conn.native())) != 1)
        throw AuditFailure("cannot set up TLS: " + openssl_reason("unknown reason"));
    // SNI carries host names only; servers may reject an address there.
    if (!is_ip_literal(target) && SSL_set_tlsext_host_name(ssl.get(), target.c_str()) != 1)
        throw AuditFailure("cannot use '" + target + "' as a TLS server name");

    TlsIoDeadline io_deadline{conn.native(), deadline};
    TlsIoDeadline::watch(ssl.get(), io_deadline);

    clear_socket_error();
    const int rc = SSL_connect(ssl.get());
    const long socket_error = last_socket_error();
    if (rc != 1) {
        throw AuditFailure("TLS handshake failed: " + handshake_failure(ssl.get(), rc, io_deadline,
                                                                        options.timeout,
                                                                        socket_error));
    }

    OpenSslPtr<X509> cert(SSL_get1_peer_certificate(ssl.get()));
    if (!cert) throw AuditFailure("the server sent no certificate");
    // Built in full before writing, so a failure never leaves half a report.
    auto lines = describe(ssl.get(), cert.get(), target);
    lines.insert(lines.begin(), "Address: " + address_and_port(address, options.port));
    // A polite close_notify; the peer's reply is not worth waiting for.
    SSL_shutdown(ssl.get());
    for (const auto& line : lines) log(line);
}

}  // namespace

void run_ssl_audit(const std::string& target, const std::function<void(const std::string&)>& log,
                   const SslAuditOptions& options) {
    // OpenSSL's error queue is per thread: start clean so old errors are not
    // reported as ours, and leave it clean for the thread's next user.
    ERR_clear_error();
    const SigpipeGuard no_sigpipe;
    try {
        log("");
        log(">>> SSL AUDIT: " + address_and_port(host_without_brackets(target), options.port));
        audit(target, log, options);
    } catch (const AuditFailure& failure) {
        // What the audit found (refused, no handshake): the user's to read, not a fault.
        log("SSL audit error: " + std::string(failure.what()));
    } catch (...) {
        // A sink that fails here is left to the worker's own catch.
        diag_log().error("ssl audit failed");
        log("SSL audit error: " + current_exception_message());
    }
    ERR_clear_error();
}
