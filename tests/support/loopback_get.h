#pragma once

// A plain HTTP GET of the test's own over the core's portable sockets (Linux and Wine): it sends
// the request and reads until the endpoint closes.
#include <chrono>
#include <string>

#include "common/tcp_listener.h"

// The whole answer from `ip`:`port`; "unconnected" when nothing could be connected, empty when
// nothing came.
inline std::string loopback_get(const std::string& ip, int port,
                                const std::string& path = "/metrics",
                                const std::string& headers = "") {
    using namespace std::chrono_literals;
    TcpConnection conn;
    const auto connected = connect_address(ip, port, 2000ms, &conn);
    if (!connected || *connected != ConnectOutcome::Open) return "unconnected";
    if (!send_all(conn, "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + headers + "\r\n", 2000ms))
        return "";
    std::string all;
    for (int i = 0; i < 1000; ++i) {
        const auto bytes = receive_once(conn, 65536, 5000ms);
        if (!bytes || bytes->empty()) break;
        all += *bytes;
    }
    return all;
}
