#include "scheduler/emailer.h"

#include "common/diagnostic_log.h"
#include "common/input_file.h"
#include "common/platform.h"
#include "common/text.h"
#include "core/constants.h"
#include "core/credential_store.h"
#include "scheduler/smtp_transport.h"

namespace {

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of(platform::is_windows ? "\\/" : "/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

Emailer::Emailer(Logger logger, std::string ca_file)
    : logger_(logger ? std::move(logger) : [](const std::string&) {}),
      ca_file_(std::move(ca_file)) {}

Status Emailer::configure(const std::string& host, const std::string& port,
                          const std::string& username, bool use_ssl) {
    {
        std::lock_guard lock(mutex_);
        settings_.smtp_host = host;
        const std::optional<int> number = whole_number(port);
        if (!number) return Failure{"'" + port + "' is not a port number"};
        settings_.smtp_port = *number;
        settings_.username = username;
        settings_.use_ssl = use_ssl;
    }
    logger_("Emailer configured: " + host + ":" + port + " (user=" + username + ")");
    return {};
}

void Emailer::set_time_limit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    time_limit_ = limit;
}

Emailer::Settings Emailer::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

bool Emailer::send_with_attachment(const std::string& from_addr, const Recipients& to_addrs,
                                   const std::string& subject, const std::string& body,
                                   const std::string& attachment_path) {
    try {
        ReportMail mail{from_addr, recipient_list(to_addrs),   subject,
                        body,      base_name(attachment_path), {}};
        Status sent = [&]() -> Status {
            auto bytes = read_whole_file(attachment_path);
            if (!bytes) return bytes.failure();
            mail.attachment = std::move(*bytes);
            return send(settings(), mail);
        }();
        if (sent) {
            logger_("Email sent to " + recipients_text(to_addrs) + " with attachment " +
                    mail.attachment_name);
            return true;
        }
        logger_("Email send failed: " + sent.error());
        diag_log().error("Emailer.send_with_attachment failed", sent.error());
    } catch (...) {
        logger_("Email send failed: " + current_exception_message());
        diag_log().error("Emailer.send_with_attachment failed");
    }
    return false;
}

Status Emailer::send(const Settings& settings, const ReportMail& mail) {
    auto message = compose_report_mail(mail, random_boundary());
    if (!message) return message.failure();
    SmtpRequest request;
    request.host = settings.smtp_host;
    request.port = settings.smtp_port;
    request.implicit_tls = settings.use_ssl;
    request.require_starttls = !settings.use_ssl && settings.smtp_port == 587;
    request.ca_file = ca_file_;
    {
        std::lock_guard lock(mutex_);
        request.time_limit = time_limit_;
    }
    request.username = settings.username;
    if (!settings.username.empty())
        request.password =
            get_credential(std::string(APP_NAME), "smtp:" + settings.username).value_or("");
    // A password never crosses an unencrypted connection: STARTTLS is used on port 587 only.
    if (!request.password.empty() && !request.implicit_tls && !request.require_starttls)
        return Failure{"a password is stored for " + settings.username +
                       ", but the connection to " + settings.smtp_host + ":" +
                       std::to_string(settings.smtp_port) +
                       " would not be encrypted (use port 587 or SSL); the mail was not sent"};
    request.envelope_from = envelope_address(mail.from);
    for (const std::string& to : mail.to) request.envelope_to.push_back(envelope_address(to));
    request.message = std::move(*message);
    return smtp_send(request);
}
