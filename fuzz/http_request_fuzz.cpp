// Any bytes as what a peer sends a metrics endpoint, arriving in pieces: the end of the request's
// head must be found the same way whatever the pieces, and the head must be served or refused
// with a status, never crash, recurse or read outside the bytes. A served head is GET or HEAD
// of a path; its Authorization field, when there is one, is read as Basic credentials (a
// user and password, or nothing) the same way.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "metrics/basic_auth.h"
#include "metrics/http_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::size_t whole = http_head_end(bytes);
    std::string received;
    std::size_t searched = 0, end = std::string::npos;
    for (std::size_t at = 0; at < bytes.size() && end == std::string::npos; at += piece) {
        received += bytes.substr(at, piece);
        end = http_head_end(received, searched);
        searched = received.size();
    }
    if (end != whole || (end != std::string::npos && end > bytes.size())) std::abort();
    if (end == std::string::npos) return 0;

    const auto parsed = parse_http_request_head(bytes.substr(0, end));
    if (const auto* request = std::get_if<HttpRequestHead>(&parsed)) {
        if (request->method != "GET" && request->method != "HEAD") std::abort();
        if (request->path.empty() || request->path[0] != '/' ||
            request->path.find('?') != std::string::npos)
            std::abort();
        std::string user, password;
        if (request->authorization &&
            decode_basic_credentials(*request->authorization, user, password) &&
            user.find(':') != std::string::npos)
            std::abort();
    } else {
        const int status = std::get<HttpRefusal>(parsed).status;
        if (status < 400 || status > 599) std::abort();
    }
    (void)http_accepts_gzip(bytes);
    return 0;
}
