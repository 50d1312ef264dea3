#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"
#include "common/tcp_connect.h"

// How an endpoint's connection carries bytes: as they are, or through TLS.
class ByteChannel {
  public:
    virtual ~ByteChannel() = default;
    // One receive of at most `limit` bytes, waiting at most `timeout`: the bytes, empty when the
    // peer closed, or the failure (RECEIVE_TIMED_OUT, common/tcp_listener.h, for a time-out).
    virtual Result<std::string> receive(std::size_t limit, std::chrono::milliseconds timeout) = 0;
    // Sends every byte within `timeout`.
    virtual Status send(std::string_view bytes, std::chrono::milliseconds timeout) = 0;
};

// The connection's bytes as they are.
class PlainChannel : public ByteChannel {
  public:
    explicit PlainChannel(const TcpConnection& conn) : conn_(conn) {}
    Result<std::string> receive(std::size_t limit, std::chrono::milliseconds timeout) override;
    Status send(std::string_view bytes, std::chrono::milliseconds timeout) override;

  private:
    const TcpConnection& conn_;
};
