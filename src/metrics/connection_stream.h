#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "metrics/byte_channel.h"

// One accepted connection of an HTTP endpoint, read and written within bounds: the request's
// head may take at most `request_bytes` bytes and must have arrived by `request_deadline`; the
// answer must have gone within `answer_limit` of its first write (checked between pieces, a
// send waiting at most the time left).
class ConnectionStream {
  public:
    using Clock = std::chrono::steady_clock;

    ConnectionStream(ByteChannel& channel, std::size_t request_bytes,
                     Clock::time_point request_deadline, std::chrono::milliseconds answer_limit);

    // Complete: `head` holds the request line and fields up to their empty line. TooLong: no
    // end within the byte limit. Silent: no end in time. Closed: the peer closed first.
    // Failed: the connection failed (failure() says why).
    enum class Head { Complete, TooLong, Silent, Closed, Failed };
    Head read_head(std::string& head);

    // False when the piece could not go in time or the connection failed (failure() says why).
    bool write(std::string_view bytes);

    const std::string& failure() const { return failure_; }

  private:
    ByteChannel& channel_;
    std::size_t request_bytes_;
    Clock::time_point request_deadline_;
    std::chrono::milliseconds answer_limit_;
    std::optional<Clock::time_point> answer_deadline_;
    std::string failure_;
};
