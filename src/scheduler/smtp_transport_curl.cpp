#include <curl/curl.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "scheduler/smtp_transport.h"
#include "scheduler/tls_thread_state.h"

namespace {

constexpr long WAIT_SECONDS = 10;

struct CurlFree {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistFree {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Frees the TLS library's state for this thread once the transfer is over, on every path out.
struct ThreadTlsStateRelease {
    ~ThreadTlsStateRelease() { release_tls_thread_state(); }
};

// What one transfer keeps between libcurl's callbacks.
struct Exchange {
    const std::string* message = nullptr;
    std::size_t sent = 0;
    bool must_log_in = false;
    bool logged_in = false;  // an AUTH command went out
    bool refused_unauthenticated = false;
};

// libcurl's detail of a failure. It says "response reading failed (errno: N)" when the server
// closed the connection instead of answering, N being whatever the last socket call left
// (EINPROGRESS on Linux, another number on Windows): that is said in words instead.
std::string failure_detail(const char* detail) {
    if (std::string_view(detail).starts_with("response reading failed"))
        return "the server closed the connection without answering";
    return detail;
}

// libcurl's trace, used only to see whether a login command went out; nothing of it is kept
// or written anywhere (it carries the encoded password).
int watch_commands(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    if (type == CURLINFO_HEADER_OUT && size >= 5 && std::memcmp(data, "AUTH ", 5) == 0)
        exchange->logged_in = true;
    return 0;
}

// Hands libcurl the message. Data is asked for only after MAIL and RCPT, so this is the last
// moment to keep a mail that must go with a login from going without one: libcurl skips the
// login silently when the server offers none.
size_t read_message(char* buffer, size_t size, size_t count, void* user) {
    auto* exchange = static_cast<Exchange*>(user);
    if (exchange->must_log_in && !exchange->logged_in) {
        exchange->refused_unauthenticated = true;
        return CURL_READFUNC_ABORT;
    }
    const std::size_t n = std::min(size * count, exchange->message->size() - exchange->sent);
    std::memcpy(buffer, exchange->message->data() + exchange->sent, n);
    exchange->sent += n;
    return n;
}

bool valid_host(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// "5 minutes", "2 seconds", "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
    using namespace std::chrono;
    const auto count = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (limit % minutes(1) == milliseconds(0))
        return count(duration_cast<minutes>(limit).count(), "minute");
    if (limit % seconds(1) == milliseconds(0))
        return count(duration_cast<seconds>(limit).count(), "second");
    return std::to_string(limit.count()) + " ms";
}

template <class T>
void set(CURL* curl, CURLoption option, T value) {
    curl_easy_setopt(curl, option, value);
}

}  // namespace

bool smtp_available() {
    return true;
}

Status smtp_send(const SmtpRequest& request) {
    const ThreadTlsStateRelease release_at_end;
    if (request.host.empty()) return Failure{"no SMTP host is configured"};
    if (!valid_host(request.host))
        return Failure{"'" + request.host + "' is not a host name or address"};
    if (request.envelope_to.empty()) return Failure{"no recipient"};

    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) return Failure{"the mail library could not start a transfer"};
    CURL* c = curl.get();
    char detail[CURL_ERROR_SIZE] = "";
    Exchange exchange;
    exchange.message = &request.message;
    exchange.must_log_in = !request.password.empty();

    const bool ipv6 = request.host.find(':') != std::string::npos;
    const std::string url = std::string(request.implicit_tls ? "smtps://" : "smtp://") +
                            (ipv6 ? "[" + request.host + "]" : request.host) + ":" +
                            std::to_string(request.port);
    set(c, CURLOPT_URL, url.c_str());
    set(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    set(c, CURLOPT_USE_SSL,
        request.implicit_tls || request.require_starttls ? static_cast<long>(CURLUSESSL_ALL)
                                                         : static_cast<long>(CURLUSESSL_NONE));
    set(c, CURLOPT_SSL_VERIFYPEER, 1L);
    set(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_file.empty()) set(c, CURLOPT_CAINFO, request.ca_file.c_str());
    set(c, CURLOPT_CONNECTTIMEOUT, WAIT_SECONDS);
    set(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, WAIT_SECONDS);
    set(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(c, CURLOPT_LOW_SPEED_TIME, WAIT_SECONDS);
    set(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.time_limit.count()));
    set(c, CURLOPT_NOSIGNAL, 1L);
    set(c, CURLOPT_ERRORBUFFER, detail);
    if (exchange.must_log_in) {
        set(c, CURLOPT_USERNAME, request.username.c_str());
        set(c, CURLOPT_PASSWORD, request.password.c_str());
    }
    const std::string from = "<" + request.envelope_from + ">";
    set(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* list = nullptr;
    for (const std::string& to : request.envelope_to) {
        curl_slist* grown = curl_slist_append(list, ("<" + to + ">").c_str());
        if (!grown) {
            curl_slist_free_all(list);
            return Failure{"out of memory for the recipient list"};
        }
        list = grown;
    }
    const std::unique_ptr<curl_slist, SlistFree> recipients(list);
    set(c, CURLOPT_MAIL_RCPT, recipients.get());
    set(c, CURLOPT_UPLOAD, 1L);
    set(c, CURLOPT_READFUNCTION, read_message);
    set(c, CURLOPT_READDATA, &exchange);
    set(c, CURLOPT_VERBOSE, 1L);  // only for watch_commands, which writes nothing
    set(c, CURLOPT_DEBUGFUNCTION, watch_commands);
    set(c, CURLOPT_DEBUGDATA, &exchange);

    // Timed here, from before the transfer starts: the mail library's own total time can fall a
    // little short of the limit that ended the transfer (it rounds to milliseconds, so a few
    // are allowed for).
    const auto started = std::chrono::steady_clock::now();
    const CURLcode result = curl_easy_perform(c);
    const auto spent = std::chrono::steady_clock::now() - started;
    if (exchange.refused_unauthenticated)
        return Failure{"the server at " + request.host +
                       " offers no login, but a password is stored for " + request.username +
                       "; the mail was not sent without logging in"};
    if (result != CURLE_OK) {
        if (result == CURLE_OPERATION_TIMEDOUT &&
            spent + std::chrono::milliseconds(20) >= request.time_limit)
            return Failure{"the server at " + request.host + " did not take the mail within " +
                               limit_text(request.time_limit) + ", the limit for one mail (" +
                               detail + ")",
                           static_cast<long>(result)};
        std::string reason = curl_easy_strerror(result);
        if (detail[0] && reason != detail) reason += ": " + failure_detail(detail);
        return Failure{reason, static_cast<long>(result)};
    }
    return {};
}
