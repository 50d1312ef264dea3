/*
 * Keeps socket errors in Winsock's own per-thread code and starts Winsock on first use.
 */
#include <winsock2.h>

#include "common/os_error.h"
#include "common/socket_start.h"

long last_socket_error() {
    return WSAGetLastError();
}

void clear_socket_error() {
    WSASetLastError(0);
}

std::string socket_error_text(long code) {
    return windows_error_text(static_cast<unsigned long>(code));
}

bool socket_call_interrupted(long code) {
    return code == WSAEINTR;
}

Status start_sockets() {
    // Runs once even when threads race here; later calls reuse the stored result, a failure
    // included.
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started == 0) return {};
    // WSAStartup returns its error rather than setting it.
    WSASetLastError(started);
    return Failure{"WSAStartup: " + windows_error_text(static_cast<unsigned long>(started)),
                   started};
}
