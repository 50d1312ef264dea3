#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/tcp_connect.h"

// One accepted connection as the HTTP library reads and writes it, with bounds of its own: the
// request may take at most `request_bytes` bytes and must have arrived by `request_deadline`;
// the answer must have gone within `answer_limit` of its first write (checked at each write, a
// send waiting at most the time left). Past a bound, reading or writing fails and the library
// gives up on the connection.
class ConnectionStream : public httplib::Stream {
  public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(const TcpConnection& conn, std::uint32_t peer, std::size_t request_bytes,
                     Clock::time_point request_deadline, std::chrono::milliseconds answer_limit);

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    // None to give: the library would only compare it with the select() limit, which this
    // stream does not use.
    socket_t socket() const override { return INVALID_SOCKET; }

    // Why the last read or write failed, for the diagnostic log.
    const std::string& failure() const { return failure_; }

  private:
    const TcpConnection& conn_;
    std::uint32_t peer_;
    std::size_t request_bytes_;
    std::size_t received_ = 0;
    Clock::time_point request_deadline_;
    std::chrono::milliseconds answer_limit_;
    std::optional<Clock::time_point> answer_deadline_;
    std::string buffer_;
    std::size_t buffered_from_ = 0;
    std::string failure_;
};
