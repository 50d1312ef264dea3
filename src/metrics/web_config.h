#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// Whether and how an HTTPS peer shows a certificate of its own.
enum class ClientAuth {
    NoClientCert,                // none is asked for
    RequestClientCert,           // asked for, not checked
    RequireAnyClientCert,        // required, not checked
    VerifyClientCertIfGiven,     // checked against client_ca_file when one is shown
    RequireAndVerifyClientCert,  // required and checked against client_ca_file
};

enum class TlsVersion { Tls10, Tls11, Tls12, Tls13 };

// tls_server_config: file names as given, relative ones made relative to the web-config file's
// folder.
struct TlsServerSettings {
    std::string cert_file;
    std::string key_file;
    ClientAuth client_auth = ClientAuth::NoClientCert;
    std::string client_ca_file;  // empty: none
    TlsVersion min_version = TlsVersion::Tls12;
    std::optional<TlsVersion> max_version;
};

// An HTTP endpoint's web-config file, in the format Prometheus' exporters read:
//
//   tls_server_config:
//     cert_file: server.crt
//     key_file: server.key
//   basic_auth_users:
//     prometheus: $2y$10$...   (a bcrypt hash: htpasswd -nBC 10 "" | tr -d ':\n')
//
// An empty file asks for neither (plain HTTP, no login).
struct WebConfig {
    std::optional<TlsServerSettings> tls;
    std::map<std::string, std::string> users;  // name -> bcrypt hash
};

// `text` as a web-config whose relative file names are in `folder` (empty: as they stand).
// Every field is checked: an unknown one, a missing certificate or key, a client CA without a
// policy that uses it, a password that is no bcrypt hash, each fails naming the field (and the
// line).
Result<WebConfig> parse_web_config(std::string_view text, const std::string& folder);

// The web-config file at `path`.
Result<WebConfig> read_web_config(const std::string& path);

// Whether `hash` is a bcrypt hash this program checks: $2a$, $2b$ or $2y$, a cost of 04 to 31,
// 53 characters of salt and digest.
bool is_bcrypt_hash(std::string_view hash);
