#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The head of one HTTP/1.x request (request line and header fields), read as strictly as a
// scrape endpoint can afford: it serves one page, so it takes no body, honours no Range and
// reads nothing but the method, the path, whether gzip is accepted and the credentials. No step
// recurses or grows with what a peer sends beyond the head itself.
struct HttpRequestHead {
    std::string method;  // "GET" or "HEAD"
    std::string path;    // the target's path, without its query
    bool accepts_gzip = false;
    std::optional<std::string> authorization;  // the Authorization field's value, when sent
};

// A request that is not served, with the status to answer and why.
struct HttpRefusal {
    int status = 400;
    std::string reason;
};

// Header fields taken in one head; more are refused with 431.
inline constexpr std::size_t HTTP_MOST_FIELDS = 64;

// Where the head ends in the bytes received so far (just past its empty line, CR LF or a bare
// LF), or npos while it has not ended. `searched` is how many bytes were looked at before, so
// a head that arrives a piece at a time is scanned once.
std::size_t http_head_end(std::string_view bytes, std::size_t searched = 0);

// A complete head as http_head_end delimits it.
std::variant<HttpRequestHead, HttpRefusal> parse_http_request_head(std::string_view head);

// Whether an Accept-Encoding value takes gzip ("gzip", "br, gzip;q=0.5", not "gzip;q=0").
bool http_accepts_gzip(std::string_view accepted);

// The status line and fields of an answer that closes the connection after `length` bytes of
// body; `fields` are further lines, each ending in CR LF.
std::string http_answer_head(int status, std::string_view content_type, std::size_t length,
                             std::string_view fields = {});
