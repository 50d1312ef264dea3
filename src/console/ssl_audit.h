#pragma once

#include <chrono>
#include <functional>
#include <string>

struct SslAuditOptions {
    int port = 443;
    std::chrono::milliseconds timeout{5000};
    // PEM file of trusted roots; empty means the system's trusted roots. Tests point it at
    // their own CA.
    std::string ca_file;
};

// TLS handshake with `target` and a report of what it presented, written line by line to
// `log`. Every failure becomes one clear line; never throws.
void run_ssl_audit(const std::string& target, const std::function<void(const std::string&)>& log,
                   const SslAuditOptions& options = {});
