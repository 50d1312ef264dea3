#pragma once

// A plain HTTP peer of the test's own: it sends exactly the bytes given, from a loopback address
// of its choice, and reads the answer until the endpoint closes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "metrics/gzip_text.h"

struct HttpAnswer {
    int status = 0;  // 0: no answer (closed, or nothing came)
    std::string head, body;
};

class HttpPeer {
  public:
    // Connected to 127.0.0.1:`port` from `source`.
    explicit HttpPeer(int port, const std::string& source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        to.sin_port = htons(static_cast<uint16_t>(port));
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
            throw std::runtime_error(std::string("cannot connect: ") + std::strerror(errno));
    }
    ~HttpPeer() { ::close(fd_); }
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    // False when the endpoint no longer takes bytes (it closed).
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // Everything until the endpoint closes, or what came within `limit`.
    std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::string all;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char buffer[65536];
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }

    // Whether the endpoint closed the connection within `limit` (anything it sent is dropped).
    bool closed_within(std::chrono::milliseconds limit) {
        char buffer[4096];
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0)
                return false;
            if (::recv(fd_, buffer, sizeof buffer, 0) <= 0) return true;
        }
    }

    HttpAnswer answer(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const std::string all = read_all(limit);
        HttpAnswer a;
        const auto end = all.find("\r\n\r\n");
        if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return a;
        a.status = std::stoi(all.substr(9, 3));
        a.head = all.substr(0, end + 2);
        a.body = all.substr(end + 4);
        return a;
    }

  private:
    int fd_ = -1;
};

// One request, its answer.
inline HttpAnswer http_exchange(int port, const std::string& request,
                                const std::string& source = "127.0.0.1") {
    HttpPeer peer(port, source);
    peer.send(request);
    return peer.answer();
}

inline HttpAnswer http_get(int port, const std::string& path = "/metrics",
                           const std::string& fields = {}) {
    return http_exchange(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n");
}
