/*
 * Fills in EndpointSecurity for a build without OpenSSL: `load` fails for every path, so no object
 * is handed out and the other methods merely complete the class.
 */
#include "metrics/endpoint_security.h"

// A build without OpenSSL has neither TLS nor the bcrypt check basic authentication needs.
struct EndpointSecurity::State {};

EndpointSecurity::EndpointSecurity(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, as unique_ptr's deleter needs.
EndpointSecurity::~EndpointSecurity() = default;

// Failing, rather than ignoring the file, keeps a configured login from turning into an endpoint
// that asks for none.
Result<std::shared_ptr<EndpointSecurity>> EndpointSecurity::load(const std::string& path) {
    return Failure{"'" + path +
                   "': this build has no TLS and no basic authentication (it was built without "
                   "OpenSSL)"};
}

bool EndpointSecurity::uses_tls() const {
    return false;
}

bool EndpointSecurity::asks_login() const {
    return false;
}

std::string EndpointSecurity::describe() const {
    return "neither TLS nor a login";
}

Result<std::unique_ptr<ByteChannel>> EndpointSecurity::open(const TcpConnection& conn,
                                                            std::chrono::steady_clock::time_point) {
    return std::unique_ptr<ByteChannel>(new PlainChannel(conn));
}

bool EndpointSecurity::admits(const std::string*) {
    return true;
}
