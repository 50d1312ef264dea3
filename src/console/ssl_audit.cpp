#include "console/ssl_audit.h"
void run_ssl_audit(const std::string&, const std::function<void(const std::string&)>&, const SslAuditOptions&) {}
