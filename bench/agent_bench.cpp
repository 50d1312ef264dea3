// The agent under load over loopback: PING requests per second from 50 concurrent clients and
// their 99th-percentile latency, first alone, then while 500 silent connections are held open.
//
//   bench_agent [seconds per phase]   (default 3)
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "agent/agent_server.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Starts an agent server inside this process and runs the same client load against it twice, so
// both sets of figures come from one server and can be compared. Each client thread sends one
// request after another until a shared end time; once the threads are joined, their latencies are
// merged and sorted into one result. The idle connections are opened between the two runs and stay
// open through the second.
struct Figures {
    double per_second = 0;
    double p99_ms = 0;
    int failed = 0;
};

Figures load(int port, int clients, std::chrono::milliseconds length) {
    // One list per client, sized before the threads start: each thread appends only to its own, so
    // no lock is needed, and the outer vector never moves under them.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<int> failed{0};
    const auto end = Clock::now() + length;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            while (Clock::now() < end) {
                const auto start = Clock::now();
                // A failed request is counted here and still timed below, so it enters the rate
                // and the percentile too.
                if (!ask_agent("127.0.0.1", port, "PING", 2s)) ++failed;
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        });
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (const auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.per_second = static_cast<double>(all.size()) / std::chrono::duration<double>(length).count();
    // The index stays below the size: 1,000 samples give 990, a single one gives 0.
    f.p99_ms = all.empty() ? 0 : all[all.size() * 99 / 100];
    f.failed = failed;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // Both ends of each connection live in this process, so the 500 silent ones alone take about
    // 1,000 descriptors.
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);

    auto stop = std::make_shared<StopEvent>();
    AgentServerOptions options;
    // With the default of 3 this is 11 seconds: two phases of 3, and 5 to spare for opening the
    // connections and the pause.
    options.receive_limit = std::chrono::seconds(seconds * 2 + 5);  // silent ones stay for both
    auto server = start_agent_server("127.0.0.1", 0, stop, options);
    if (!server) {
        std::fprintf(stderr, "bench_agent: %s\n", server.error().c_str());
        return 1;
    }
    const int port = server->socket->port();
    const auto length = std::chrono::seconds(seconds);

    const Figures alone = load(port, 50, length);
    std::vector<TcpConnection> silent(500);
    for (auto& conn : silent) {
        const auto opened = tcp_connect("127.0.0.1", port, 2s, &conn);
        if (!opened || *opened != ConnectOutcome::Open) {
            std::fprintf(stderr, "bench_agent: a silent connection could not be opened\n");
            return 1;
        }
    }
    std::this_thread::sleep_for(200ms);
    const Figures held = load(port, 50, length);

    std::printf(
        "agent PING, 50 clients: %.0f requests/s, p99 %.2f ms, %d failed; with 500 "
        "silent connections: %.0f requests/s (%+.1f %%), p99 %.2f ms, %d failed\n",
        alone.per_second, alone.p99_ms, alone.failed, held.per_second,
        (held.per_second / alone.per_second - 1.0) * 100.0, held.p99_ms, held.failed);
    std::printf("goal: >= 2000 requests/s, p99 < 20 ms, silent connections change it by < 10 %%\n");
    std::printf("reproduce: build-release/bench/bench_agent %d\n", seconds);
    stop->set();
    server->socket->close();
    return 0;
}
