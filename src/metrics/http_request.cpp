/*
 * Finds the end of a request head, parses the head and writes the head of an answer. Received
 * bytes go to `http_head_end` until it returns a position; the head up to there goes to
 * `parse_http_request_head`, which gives either the few facts the endpoint uses or a refusal with
 * its status. Nothing is kept between calls, and the parser stops at the first fault, so the order
 * of its checks decides the status.
 */
#include "metrics/http_request.h"

#include <algorithm>
#include <cstdlib>

namespace {

bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    // The view leaves out the literal's closing NUL, so a NUL byte is not a token character.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), token_char);
}

// Visible characters, spaces and tabs, and bytes from 0x80 up; no other control character.
bool is_field_value(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == '\t' || (u >= 0x20 && u != 0x7F);
    });
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool same_name(std::string_view a, std::string_view b) {
    // Sizes are compared first, since std::equal reads as many bytes of `b` as `a` has. Setting
    // bit 0x20 turns G (0x47) into g (0x67), which suits the fixed names of letters and hyphens
    // compared here.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x | 0x20) == (y | 0x20);
           });
}

// Bytes that may come before the request line: empty lines, which a recipient ignores.
std::size_t leading_empty_lines(std::string_view bytes) {
    // Bytes that are CR and LF throughout count as empty lines to the end, so they never form a
    // head by themselves.
    const std::size_t first = bytes.find_first_not_of("\r\n");
    return first == std::string_view::npos ? bytes.size() : first;
}

HttpRefusal refused(int status, std::string reason) {
    return HttpRefusal{status, std::move(reason)};
}

const char* status_text(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Error";
    }
}

}  // namespace

std::size_t http_head_end(std::string_view bytes, std::size_t searched) {
    const std::size_t start = leading_empty_lines(bytes);
    // The line feed that ends the last field line, then an empty line: LF or CR LF.
    std::size_t from = std::max(start, searched > 2 ? searched - 2 : 0);
    // The scan resumes two bytes back, as the closing LF CR LF may arrive split. After "GET /
    // HTTP/1.1" CR LF CR, 17 bytes, it resumes at 15, finds that LF again and, once the last LF is
    // in, returns 18.
    for (std::size_t lf = bytes.find('\n', from); lf != std::string_view::npos;
         lf = bytes.find('\n', lf + 1)) {
        if (lf + 1 < bytes.size() && bytes[lf + 1] == '\n') return lf + 2;
        if (lf + 2 < bytes.size() && bytes[lf + 1] == '\r' && bytes[lf + 2] == '\n') return lf + 3;
    }
    return std::string_view::npos;
}

bool http_accepts_gzip(std::string_view accepted) {
    // Each coding: name, then optional parameters after ';' (only q matters).
    while (!accepted.empty()) {
        // The first gzip or x-gzip item decides, and other codings, "*" among them, are passed
        // over: "br, gzip;q=0.5" skips br and is true because 0.5 is above 0.
        const std::size_t comma = accepted.find(',');
        std::string_view item = accepted.substr(0, comma);
        accepted =
            comma == std::string_view::npos ? std::string_view() : accepted.substr(comma + 1);
        const std::size_t semi = item.find(';');
        const std::string_view name = trimmed(item.substr(0, semi));
        if (!same_name(name, "gzip") && !same_name(name, "x-gzip")) continue;
        if (semi == std::string_view::npos) return true;
        std::string_view parameter = trimmed(item.substr(semi + 1));
        if (parameter.size() < 2 || (parameter[0] | 0x20) != 'q' || parameter[1] != '=')
            return true;
        // Copied because strtod needs a closing NUL. A weight it cannot read gives 0, which counts
        // as not accepted.
        const std::string weight(trimmed(parameter.substr(2)));
        return std::strtod(weight.c_str(), nullptr) > 0;
    }
    return false;
}

std::variant<HttpRequestHead, HttpRefusal> parse_http_request_head(std::string_view head) {
    head.remove_prefix(leading_empty_lines(head));
    HttpRequestHead request;
    std::size_t fields = 0;
    bool first = true;
    while (!head.empty()) {
        const std::size_t lf = head.find('\n');
        std::string_view line = head.substr(0, lf);
        head = lf == std::string_view::npos ? std::string_view() : head.substr(lf + 1);
        // One CR before the LF belongs to the line's end; a CR still left after this refuses the
        // request.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos)
            return refused(400, "a carriage return inside a line");
        if (first) {
            first = false;
            const std::size_t sp1 = line.find(' ');
            // A missing first space is passed on as npos, since npos + 1 would start the search at
            // 0 again. "GET /metrics HTTP/1.1" has its spaces at 3 and 12, so the target is the 8
            // characters from 4.
            const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
            if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
                return refused(400, "the request line is not METHOD TARGET VERSION");
            const std::string_view method = line.substr(0, sp1);
            const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
            const std::string_view version = line.substr(sp2 + 1);
            if (!is_token(method)) return refused(400, "the method is not a token");
            if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
                version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9')
                return refused(400, "the version is not HTTP/n.n");
            // With the version checked before the target, HTTP/2.0 gets 505 whatever its target
            // is; 405 comes last, for a line that is otherwise in order.
            if (version[5] != '1') return refused(505, "only HTTP/1.x is spoken");
            if (target.empty() || target[0] != '/' ||
                !std::all_of(target.begin(), target.end(),
                             [](char c) { return c > 0x20 && c < 0x7F; }))
                return refused(400, "the target is not a path");
            if (method != "GET" && method != "HEAD")
                return refused(405, "only GET and HEAD are served");
            request.method = std::string(method);
            request.path = std::string(target.substr(0, target.find('?')));
            continue;
        }
        if (line.empty()) break;  // the end of the head
        if (line[0] == ' ' || line[0] == '\t') return refused(400, "a folded field line");
        // The 64th field passes and the 65th is refused.
        if (++fields > HTTP_MOST_FIELDS)
            return refused(431, "more than " + std::to_string(HTTP_MOST_FIELDS) + " fields");
        const std::size_t colon = line.find(':');
        // A space before the colon fails here too, since the name must be a token.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon)))
            return refused(400, "a field line without a name");
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (!is_field_value(value)) return refused(400, "a control character in a field");
        // Nothing here reads past the head, so a body would be left unread; a Content-Length of
        // exactly "0" announces none.
        if (same_name(name, "Transfer-Encoding") ||
            (same_name(name, "Content-Length") && value != "0"))
            return refused(400, "a request with a body is not taken");
        if (same_name(name, "Accept-Encoding") && http_accepts_gzip(value))
            request.accepts_gzip = true;
        if (same_name(name, "Authorization")) {
            // Presence is what counts, so an empty first value still makes a second field a fault,
            // and neither has to be picked over the other.
            if (request.authorization) return refused(400, "more than one Authorization field");
            request.authorization = std::string(value);
        }
    }
    if (first) return refused(400, "no request line");
    return request;
}

std::string http_answer_head(int status, std::string_view content_type, std::size_t length,
                             std::string_view fields) {
    // `length` is written as given, so an answer to HEAD can state the size of the body it leaves
    // out. The empty line after `fields` ends the head.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
    head += "Content-Type: ";
    head += content_type;
    head += "\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n";
    head += fields;
    head += "\r\n";
    return head;
}
