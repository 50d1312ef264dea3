/*
 * Reads and clears errno as the calling thread's socket error; start_sockets has nothing to
 * prepare and always succeeds.
 */
#include <cerrno>

#include "common/os_error.h"
#include "common/socket_start.h"

long last_socket_error() {
    return errno;
}

void clear_socket_error() {
    errno = 0;
}

std::string socket_error_text(long code) {
    return errno_text(static_cast<int>(code));
}

bool socket_call_interrupted(long code) {
    return code == EINTR;
}

Status start_sockets() {
    return {};
}
