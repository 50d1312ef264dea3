/*
 * Holds a listening TCP socket for as long as the object lives: the constructor opens, binds and
 * listens, the destructor closes. A failed bind or listen is not thrown but shows in ok().
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

// A listening TCP socket on a loopback address ("127.0.0.1", "::1", ...) and a port the system
// picks, or the port asked for.
class LoopbackListener {
  public:
    explicit LoopbackListener(const std::string& ip = "127.0.0.1", int port = 0) {
        sockaddr_storage a{};
        socklen_t len = 0;
        if (ip.find(':') != std::string::npos) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&a);
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr);
            len = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&a);
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
            ::inet_pton(AF_INET, ip.c_str(), &v4->sin_addr);
            len = sizeof *v4;
        }
        fd_ = ::socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The backlog lets clients connect before, or without, any accept call.
        ok_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
              ::listen(fd_, 16) == 0;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        // Port 0 makes bind pick a port, so the number is read back from the socket instead of
        // copied from the argument.
        port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&a)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&a)->sin_port);
    }
    ~LoopbackListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    int fd() const { return fd_; }
    bool ok() const { return ok_; }

  private:
    int fd_ = -1;
    int port_ = 0;
    bool ok_ = false;
};

// A port nothing listens on at `ip`: one the system handed out and took back.
inline int closed_port(const std::string& ip = "127.0.0.1") {
    LoopbackListener gone(ip);
    // The port is copied out before gone is destroyed and closes its socket.
    return gone.port();
}
