#include "metrics/byte_channel.h"

#include "common/tcp_listener.h"

Result<std::string> PlainChannel::receive(std::size_t limit, std::chrono::milliseconds timeout) {
    return receive_once(conn_, limit, timeout);
}

Status PlainChannel::send(std::string_view bytes, std::chrono::milliseconds timeout) {
    return send_all(conn_, bytes, timeout);
}
