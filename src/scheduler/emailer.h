#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

#include "common/result.h"
#include "scheduler/mail_message.h"

// Mails one finished report as an attachment over SMTP. Settings live in memory; the password
// is read from the credential store under "smtp:{username}" at each send and goes nowhere
// else: not into a log line, a record or the mail library's own trace.
class Emailer {
  public:
    using Logger = std::function<void(const std::string&)>;

    struct Settings {
        std::string smtp_host;
        int smtp_port = 587;
        bool use_ssl = false;  // TLS from the first byte; otherwise STARTTLS on port 587 only
        std::string username;
    };

    // `ca_file`: certificates to trust instead of the system's roots; only tests set it.
    explicit Emailer(Logger logger = {}, std::string ca_file = {});

    // Sets the host, then the port from its text (a whole decimal number, optional sign), then
    // the user name and use_ssl, and logs "Emailer configured: {host}:{port} (user={username})"
    // with the port as given. A port that is no whole number fails here: the host is already
    // the new one, the rest unchanged, nothing logged.
    Status configure(const std::string& host, const std::string& port, const std::string& username,
                     bool use_ssl = false);
    Settings settings() const;
    // The longest one send may take, however the server paces it; five minutes unless changed.
    void set_time_limit(std::chrono::milliseconds limit);

    // Sends one mail; true when the server took it, false after the line "Email send failed:
    // {reason}" and an "Emailer.send_with_attachment failed" record. Never raises, never
    // retries.
    bool send_with_attachment(const std::string& from_addr, const Recipients& to_addrs,
                              const std::string& subject, const std::string& body,
                              const std::string& attachment_path);

  private:
    Status send(const Settings& settings, const ReportMail& mail);

    Logger logger_;
    std::string ca_file_;
    std::chrono::milliseconds time_limit_ = std::chrono::minutes(5);
    mutable std::mutex mutex_;
    Settings settings_;
};
