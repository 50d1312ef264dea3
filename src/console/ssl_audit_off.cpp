#include "console/ssl_audit.h"

// Built without a TLS library.
void run_ssl_audit(const std::string& target, const std::function<void(const std::string&)>& log,
                   const SslAuditOptions& options) {
    log("");
    log(">>> SSL AUDIT: " + target + ":" + std::to_string(options.port));
    log("SSL audit error: this build of Norvane has no TLS library");
}
