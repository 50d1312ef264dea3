#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "common/result.h"

// One SMTP delivery, as the report mailer asks for it.
struct SmtpRequest {
    std::string host;
    int port = 587;
    bool implicit_tls = false;      // TLS from the first byte
    bool require_starttls = false;  // plain connection that must be upgraded by STARTTLS
    std::string ca_file;            // trust these instead of the system's roots (tests)
    std::string username;
    std::string password;  // log in only when not empty; the send fails if the server can't
    std::string envelope_from;
    std::vector<std::string> envelope_to;
    std::string message;  // the whole message, CR LF line ends
    // The whole send, however the server paces it: a server that trickles its answers gives up
    // the sending thread after this long.
    std::chrono::milliseconds time_limit = std::chrono::minutes(5);
};

// Connects (every wait bounded by 10 s, the whole send by `time_limit`), greets, secures the
// connection as asked with the certificate chain and host name verified, logs in, sends, says
// goodbye. The failure names what went wrong in the mail library's and the server's own words.
Status smtp_send(const SmtpRequest& request);

// Whether this build can send mail at all.
bool smtp_available();
