#include "metrics/connection_stream.h"

#include <algorithm>
#include <cstring>

#include "agent/agent_socket.h"
#include "discovery/range_parser.h"

namespace {

// A receive takes at most this much, so the library's byte-by-byte reading of the request
// line and headers costs one system call per chunk.
constexpr std::size_t CHUNK_BYTES = 4096;
// The answer goes out in pieces of this size, each checked against the answer's time limit.
constexpr std::size_t PIECE_BYTES = 64 * 1024;

}  // namespace

ConnectionStream::ConnectionStream(const TcpConnection& conn, std::uint32_t peer,
                                   std::size_t request_bytes, Clock::time_point request_deadline,
                                   std::chrono::milliseconds answer_limit)
    : conn_(conn),
      peer_(peer),
      request_bytes_(request_bytes),
      request_deadline_(request_deadline),
      answer_limit_(answer_limit) {}

bool ConnectionStream::is_readable() const {
    return buffered_from_ < buffer_.size() ||
           (received_ < request_bytes_ && Clock::now() < request_deadline_);
}

bool ConnectionStream::is_writable() const {
    return conn_.is_open() && (!answer_deadline_ || Clock::now() < *answer_deadline_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (buffered_from_ >= buffer_.size()) {
        if (received_ >= request_bytes_) {
            failure_ = "the request is longer than " + std::to_string(request_bytes_) + " bytes";
            return -1;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(request_deadline_ - Clock::now());
        if (left.count() <= 0) {
            failure_ = "the request did not end in time";
            return -1;
        }
        auto bytes = receive_once(conn_, std::min(CHUNK_BYTES, request_bytes_ - received_), left);
        if (!bytes) {
            failure_ = bytes.error_code() == RECEIVE_TIMED_OUT ? "the request did not end in time"
                                                               : bytes.error();
            return -1;
        }
        if (bytes->empty()) return 0;  // the peer closed
        received_ += bytes->size();
        buffer_ = std::move(*bytes);
        buffered_from_ = 0;
    }
    const std::size_t n = std::min(size, buffer_.size() - buffered_from_);
    std::memcpy(ptr, buffer_.data() + buffered_from_, n);
    buffered_from_ += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!answer_deadline_) answer_deadline_ = Clock::now() + answer_limit_;
    // In pieces, so a peer that takes the answer a trickle at a time meets the time limit.
    for (std::size_t sent = 0; sent < size; sent += PIECE_BYTES) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*answer_deadline_ - Clock::now());
        if (left.count() <= 0) {
            failure_ =
                "the answer was not taken within " + std::to_string(answer_limit_.count()) + " ms";
            return -1;
        }
        const std::string_view piece(ptr + sent, std::min(PIECE_BYTES, size - sent));
        if (const Status done = send_all(conn_, piece, left); !done) {
            failure_ = done.error();
            return -1;
        }
    }
    return static_cast<ssize_t>(size);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = ipv4_text(peer_);
    port = 0;
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip.clear();
    port = 0;
}
