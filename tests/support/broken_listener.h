#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Breaks this process's listening IPv4 socket on `port` for good, as a failing network stack
// would: /dev/null takes its descriptor's place, so the next accept fails with ENOTSOCK. False
// when no such socket was found.
inline bool break_listener(int port) {
    for (int fd = 3; fd < 4096; ++fd) {
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            addr.sin_family != AF_INET || ntohs(addr.sin_port) != port ||
            getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening)
            continue;
        const int not_a_socket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const bool replaced = not_a_socket >= 0 && ::dup2(not_a_socket, fd) == fd;
        if (not_a_socket >= 0) ::close(not_a_socket);
        return replaced;
    }
    return false;
}
