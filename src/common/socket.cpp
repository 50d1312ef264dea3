#include "common/socket.h"

#include <algorithm>
#include <vector>

#include "common/os_error.h"
#include "common/socket_calls.h"

void Socket::reset(SocketHandle handle) {
    if (handle_ != NO_SOCKET) socket_calls::close(handle_);
    handle_ = handle;
}

Failure socket_failure(const std::string& what) {
    const long code = last_socket_error();
    return Failure{what + ": " + socket_error_text(code), code};
}

bool set_socket_io_timeout(SocketHandle socket, std::chrono::milliseconds timeout) {
    return socket_calls::set_io_timeout(socket,
                                        static_cast<long>(std::max<long long>(1, timeout.count())));
}

int wait_socket(SocketHandle socket, bool for_write, std::chrono::milliseconds timeout) {
    std::vector<socket_calls::Waited> waited{{socket, !for_write, for_write}};
    const int ready = socket_calls::wait(waited, static_cast<long>(timeout.count()));
    return ready < 0 ? -1 : (ready > 0 ? 1 : 0);
}

bool wait_socket_ready(SocketHandle socket, bool for_write, std::chrono::milliseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        const int ready =
            wait_socket(socket, for_write, std::max(left, std::chrono::milliseconds::zero()));
        if (ready > 0) return true;
        if (ready == 0 || !socket_call_interrupted(last_socket_error())) return false;
    }
}
