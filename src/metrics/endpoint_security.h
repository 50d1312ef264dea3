#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "metrics/byte_channel.h"

// What an HTTP endpoint asks of its peers, as its web-config file sets it: TLS, and users who
// log in with basic authentication. Safe from any thread.
class EndpointSecurity {
  public:
    // Reads the web-config file at `path` (and the certificate and key it names); every fault
    // fails here, naming the file, the field and the reason.
    static Result<std::shared_ptr<EndpointSecurity>> load(const std::string& path);
    ~EndpointSecurity();
    EndpointSecurity(const EndpointSecurity&) = delete;
    EndpointSecurity& operator=(const EndpointSecurity&) = delete;

    bool uses_tls() const;
    bool asks_login() const;
    // For a start-up line: "TLS, basic authentication (2 users)", "TLS", "basic authentication
    // (1 user), no TLS", or "neither TLS nor a login".
    std::string describe() const;

    // The channel of an accepted connection: through TLS once its handshake is done by
    // `deadline`, or the connection as it is.
    Result<std::unique_ptr<ByteChannel>> open(const TcpConnection& conn,
                                              std::chrono::steady_clock::time_point deadline);
    // Whether a request with this Authorization field (none: nullptr) is let in.
    bool admits(const std::string* authorization);

    struct State;

  private:
    explicit EndpointSecurity(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
