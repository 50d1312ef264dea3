#include "metrics/connection_stream.h"

#include <algorithm>

#include "common/tcp_listener.h"
#include "metrics/http_request.h"

namespace {

// A receive takes at most this much.
constexpr std::size_t CHUNK_BYTES = 4096;
// The answer goes out in pieces of this size, each checked against the answer's time limit.
constexpr std::size_t PIECE_BYTES = 64 * 1024;

}  // namespace

ConnectionStream::ConnectionStream(ByteChannel& channel, std::size_t request_bytes,
                                   Clock::time_point request_deadline,
                                   std::chrono::milliseconds answer_limit)
    : channel_(channel),
      request_bytes_(request_bytes),
      request_deadline_(request_deadline),
      answer_limit_(answer_limit) {}

ConnectionStream::Head ConnectionStream::read_head(std::string& head) {
    head.clear();
    std::size_t searched = 0;
    for (;;) {
        if (const std::size_t end = http_head_end(head, searched); end != std::string::npos) {
            head.resize(end);  // a body, which is refused anyway, is not looked at
            return Head::Complete;
        }
        searched = head.size();
        if (head.size() >= request_bytes_) {
            failure_ =
                "the request's head is longer than " + std::to_string(request_bytes_) + " bytes";
            return Head::TooLong;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(request_deadline_ - Clock::now());
        if (left.count() <= 0) {
            failure_ = "the request did not end in time";
            return Head::Silent;
        }
        auto bytes = channel_.receive(std::min(CHUNK_BYTES, request_bytes_ - head.size()), left);
        if (!bytes) {
            failure_ = bytes.error_code() == RECEIVE_TIMED_OUT ? "the request did not end in time"
                                                               : bytes.error();
            return bytes.error_code() == RECEIVE_TIMED_OUT ? Head::Silent : Head::Failed;
        }
        if (bytes->empty()) return Head::Closed;
        head += *bytes;
    }
}

bool ConnectionStream::write(std::string_view bytes) {
    if (!answer_deadline_) answer_deadline_ = Clock::now() + answer_limit_;
    // In pieces, so a peer that takes the answer a trickle at a time meets the time limit.
    for (std::size_t sent = 0; sent < bytes.size(); sent += PIECE_BYTES) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*answer_deadline_ - Clock::now());
        if (left.count() <= 0) {
            failure_ =
                "the answer was not taken within " + std::to_string(answer_limit_.count()) + " ms";
            return false;
        }
        if (const Status done = channel_.send(bytes.substr(sent, PIECE_BYTES), left); !done) {
            failure_ = done.error();
            return false;
        }
    }
    return true;
}
