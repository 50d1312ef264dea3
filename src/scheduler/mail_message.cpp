#include "scheduler/mail_message.h"

#include "common/text.h"

#include <algorithm>
#include <cctype>
#include <random>

namespace {

bool is_ascii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool has_control_character(std::string_view text) {
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
}

// A header text outside ASCII as RFC 2047 encoded words ("=?utf-8?b?...?="), each holding
// whole UTF-8 characters.
std::string encoded_header_text(const std::string& text) {
    if (is_ascii(text)) return text;
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = std::min(text.size(), i + 45);
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        if (!out.empty()) out += "\r\n ";
        out += "=?utf-8?b?" + base64_encode(std::string_view(text).substr(i, end - i), 0) + "?=";
        i = end;
    }
    return out;
}

// A file name for Content-Disposition: quoted when ASCII, else in the RFC 2231 form.
std::string filename_parameter(const std::string& name) {
    if (is_ascii(name)) {
        std::string quoted;
        for (const char c : name) {
            if (c == '"' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return "filename=\"" + quoted + "\"";
    }
    static const char* hex = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        // ASCII letters and digits only: isalnum alone follows the locale, where a byte of
        // UTF-8 such as 0xC3 may count as a letter.
        if ((u < 0x80 && std::isalnum(u)) || c == '.' || c == '-' || c == '_') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[u >> 4];
            encoded += hex[u & 15];
        }
    }
    return "filename*=utf-8''" + encoded;
}

bool body_needs_base64(std::string_view body) {
    if (!is_ascii(body)) return true;
    std::size_t line = 0;
    for (const char c : body) {
        if (c == '\n') {
            line = 0;
        } else if (++line > 998 || c == '\0') {
            return true;
        }
    }
    return false;
}

// The body with every line ending in CR LF.
std::string crlf_lines(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n' || text[i] == '\r') {
            out += "\r\n";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::vector<std::string> recipient_list(const Recipients& recipients) {
    if (const auto* one = std::get_if<std::string>(&recipients)) return {*one};
    return std::get<std::vector<std::string>>(recipients);
}

std::string recipients_text(const Recipients& recipients) {
    if (const auto* one = std::get_if<std::string>(&recipients)) return *one;
    return quoted_list(std::get<std::vector<std::string>>(recipients));
}

std::string envelope_address(const std::string& header_address) {
    const auto open = header_address.rfind('<');
    const auto close = header_address.rfind('>');
    if (open != std::string::npos && close != std::string::npos && close > open)
        return header_address.substr(open + 1, close - open - 1);
    return header_address;
}

std::string base64_encode(std::string_view bytes, std::size_t line_length) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t column = 0;
    const auto put = [&](char c) {
        if (line_length && column == line_length) {
            out += "\r\n";
            column = 0;
        }
        out += c;
        ++column;
    };
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto b = [&](std::size_t k) {
            return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
        };
        const unsigned n = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        put(alphabet[(n >> 18) & 63]);
        put(alphabet[(n >> 12) & 63]);
        put(i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=');
        put(i + 2 < bytes.size() ? alphabet[n & 63] : '=');
    }
    if (line_length && !out.empty()) out += "\r\n";
    return out;
}

Result<std::string> compose_report_mail(const ReportMail& mail, const std::string& boundary) {
    std::string to;
    for (const std::string& address : mail.to) to += (to.empty() ? "" : ", ") + address;
    const std::pair<const char*, const std::string*> headers[] = {
        {"From", &mail.from}, {"To", &to}, {"Subject", &mail.subject}};
    for (const auto& [name, value] : headers)
        if (has_control_character(*value))
            return Failure{std::string("the ") + name +
                           " header holds a line break or control character"};
    if (has_control_character(mail.attachment_name))
        return Failure{"the attachment's name holds a line break or control character"};

    const bool body_base64 = body_needs_base64(mail.body);
    std::string m;
    m += "From: " + mail.from + "\r\n";
    m += "To: " + to + "\r\n";
    m += "Subject: " + encoded_header_text(mail.subject) + "\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    m += "\r\n";
    m += "--" + boundary + "\r\n";
    m += "Content-Type: text/plain; charset=\"utf-8\"\r\n";
    m += std::string("Content-Transfer-Encoding: ") + (body_base64 ? "base64" : "7bit") + "\r\n";
    m += "\r\n";
    if (body_base64) {
        m += base64_encode(mail.body);
    } else {
        // The line end before a boundary belongs to the boundary, not to the body.
        m += crlf_lines(mail.body) + "\r\n";
    }
    m += "--" + boundary + "\r\n";
    m += "Content-Type: application/octet-stream\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "Content-Disposition: attachment; " + filename_parameter(mail.attachment_name) + "\r\n";
    m += "\r\n";
    m += base64_encode(mail.attachment);
    m += "--" + boundary + "--\r\n";
    return m;
}

std::string random_boundary() {
    // "=_" cannot occur in base64 text, and "==" only at its very end.
    static const char* digits = "0123456789abcdef";
    std::random_device source;
    std::string boundary = "==norvane=_";
    for (int i = 0; i < 32; ++i) boundary += digits[source() & 15];
    return boundary;
}
