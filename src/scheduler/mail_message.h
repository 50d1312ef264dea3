#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

// The recipients of a mail as the caller gave them: one address text, or a list of them.
using Recipients = std::variant<std::string, std::vector<std::string>>;

// Every recipient address, a single text counting as a list of one.
std::vector<std::string> recipient_list(const Recipients& recipients);

// The recipients as the success line prints them: a list as quoted_list, one text bare.
std::string recipients_text(const Recipients& recipients);

// The address an SMTP envelope takes from a header address: "Ann <ann@x.org>" → "ann@x.org".
std::string envelope_address(const std::string& header_address);

// Base64 (RFC 4648) in lines of at most `line_length` characters ending in CR LF; 0 gives one
// line without a line end.
std::string base64_encode(std::string_view bytes, std::size_t line_length = 76);

struct ReportMail {
    std::string from;
    std::vector<std::string> to;
    std::string subject;
    std::string body;
    std::string attachment_name;  // the file's base name
    std::string attachment;       // its bytes
};

// The whole message, CR LF line ends: From, To (joined by ", "), Subject, MIME-Version and a
// multipart/mixed Content-Type; then the body as text/plain UTF-8 and the attachment as
// application/octet-stream in base64 with its file name. `boundary` must not occur in the
// parts (random_boundary gives such a one). A header value with a line break or another
// control character is refused: it would add headers of its own.
Result<std::string> compose_report_mail(const ReportMail& mail, const std::string& boundary);

// A boundary that base64 and the plain-text body of a report mail cannot contain.
std::string random_boundary();
