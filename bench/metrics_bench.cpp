// The scan metrics endpoint with a /16 of results: 65,536 hosts up, each with a MAC, a vendor,
// a name, a round trip and an open port. Prints the page's size and the time to make it, the
// resident memory it adds, and the answer time of GET /metrics over loopback (median and worst
// of the runs), read to its last byte.
//
//   bench_metrics [requests]   (default 20)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/tcp_listener.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/scan_metrics.h"

using Clock = std::chrono::steady_clock;

namespace {

long resident_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

CompletedScan slash_16() {
    CompletedScan scan;
    scan.range = "10.20.0.0/16";
    scan.addresses = 65536;
    scan.started = std::chrono::system_clock::now();
    scan.ended = scan.started + std::chrono::seconds(40);
    for (int i = 0; i < 65536; ++i) {
        HostRecord h;
        h.ip = "10.20." + std::to_string(i / 256) + "." + std::to_string(i % 256);
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:1b:63:%02x:%02x:%02x", i >> 16, (i >> 8) & 255, i & 255);
        h.mac = mac;
        h.vendor = "Apple, Inc.";
        h.mdns_name = "host-" + std::to_string(i) + ".local";
        h.evidence = {"icmp", "arp"};
        h.rtt_ms = 0.25 + (i % 100) / 100.0;
        h.ports = {443};
        scan.hosts.push_back(std::move(h));
    }
    return scan;
}

// One GET /metrics on a connection of its own, read to the end: the answer's size in bytes.
Result<std::size_t> fetch(int port, bool gzip) {
    TcpConnection conn;
    const auto connected = connect_address("127.0.0.1", port, std::chrono::seconds(2), &conn);
    if (!connected || *connected != ConnectOutcome::Open) return Failure{"cannot connect"};
    const std::string request = std::string("GET /metrics HTTP/1.1\r\nHost: bench\r\n") +
                                (gzip ? "Accept-Encoding: gzip\r\n" : "") + "\r\n";
    if (const Status sent = send_all(conn, request, std::chrono::seconds(2)); !sent)
        return sent.failure();
    std::size_t size = 0;
    for (;;) {
        const auto bytes = receive_once(conn, 1 << 20, std::chrono::seconds(5));
        if (!bytes) return bytes.failure();
        if (bytes->empty()) return size;
        size += bytes->size();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    SiteState site;
    site.site = "10.20.0.0/16";
    fold_run(site, slash_16(), {}, std::chrono::hours(24));

    PublishedPage page;
    const long before = resident_kib();
    const auto made = Clock::now();
    std::size_t bytes = 0;
    {
        const std::string text = scan_metrics_text(site);
        bytes = text.size();
        page.publish(text);
    }
    const double make_ms = std::chrono::duration<double, std::milli>(Clock::now() - made).count();
    malloc_trim(0);  // what the text took while it was made goes back to the system
    const long added_kib = resident_kib() - before;
    const auto current = page.current();
    const std::size_t kept = current->gzip ? current->gzip->start().size() : current->text.size();

    auto endpoint = MetricsEndpoint::start("127.0.0.1", 0, [&page] { return page.current(); },
                                           {.allowed = {{0x7F000000u, 8}}});
    if (!endpoint) {
        std::fprintf(stderr, "bench_metrics: %s\n", endpoint.error().c_str());
        return 1;
    }
    std::printf(
        "bench_metrics %d: 65,536 hosts, page %.1f MB of text kept as %.1f MB in gzip, "
        "made in %.0f ms, +%.1f MB resident (goal: < 20 MB)\n",
        requests, static_cast<double>(bytes) / 1e6, static_cast<double>(kept) / 1e6, make_ms,
        static_cast<double>(added_kib) / 1024.0);
    // A scraper that takes gzip (as Prometheus does: the kept page goes out as it is), and one
    // that does not (the page is unpacked for it): from connecting to the answer's last byte.
    for (const bool gzip : {true, false}) {
        std::vector<double> ms;
        std::size_t size = 0;
        for (int i = 0; i < requests; ++i) {
            const auto start = Clock::now();
            const auto answer = fetch((*endpoint)->port(), gzip);
            if (!answer) {
                std::fprintf(stderr, "bench_metrics: request %d: %s\n", i, answer.error().c_str());
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            size = *answer;
        }
        std::sort(ms.begin(), ms.end());
        std::printf(
            "  GET /metrics over loopback, %s: %.1f MB, median %.1f ms, worst %.1f ms %s\n",
            gzip ? "gzip accepted" : "plain text   ", static_cast<double>(size) / 1e6,
            ms[ms.size() / 2], ms.back(),
            gzip ? "(goal < 100 ms)" : "(no goal: a client without gzip, such as plain curl)");
    }
    return 0;
}
