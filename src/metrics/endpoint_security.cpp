#include "metrics/endpoint_security.h"

#include "metrics/basic_auth.h"
#include "metrics/tls_server.h"
#include "metrics/web_config.h"

struct EndpointSecurity::State {
    State(std::shared_ptr<TlsServer> t, std::map<std::string, std::string> u)
        : tls(std::move(t)), users(std::move(u)) {}
    std::shared_ptr<TlsServer> tls;  // null: plain HTTP
    BasicAuthUsers users;
};

EndpointSecurity::EndpointSecurity(std::unique_ptr<State> state) : state_(std::move(state)) {}
EndpointSecurity::~EndpointSecurity() = default;

Result<std::shared_ptr<EndpointSecurity>> EndpointSecurity::load(const std::string& path) {
    auto config = read_web_config(path);
    if (!config) return config.failure();
    std::shared_ptr<TlsServer> tls;
    if (config->tls) {
        auto server = TlsServer::create(*config->tls);
        if (!server) return Failure{"'" + path + "': " + server.error()};
        tls = std::move(*server);
    }
    auto state = std::make_unique<State>(std::move(tls), std::move(config->users));
    return std::shared_ptr<EndpointSecurity>(new EndpointSecurity(std::move(state)));
}

bool EndpointSecurity::uses_tls() const {
    return state_->tls != nullptr;
}

bool EndpointSecurity::asks_login() const {
    return !state_->users.empty();
}

std::string EndpointSecurity::describe() const {
    const std::size_t n = state_->users.size();
    const std::string login =
        "basic authentication (" + std::to_string(n) + (n == 1 ? " user)" : " users)");
    if (uses_tls()) return asks_login() ? "TLS, " + login : "TLS";
    return asks_login() ? login + ", no TLS" : "neither TLS nor a login";
}

Result<std::unique_ptr<ByteChannel>> EndpointSecurity::open(
    const TcpConnection& conn, std::chrono::steady_clock::time_point deadline) {
    if (!state_->tls) return std::unique_ptr<ByteChannel>(new PlainChannel(conn));
    return state_->tls->accept(conn, deadline);
}

bool EndpointSecurity::admits(const std::string* authorization) {
    if (state_->users.empty()) return true;
    return authorization && state_->users.admits(*authorization);
}
