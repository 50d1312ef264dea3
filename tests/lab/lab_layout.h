#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// What tests/lab/lab.sh builds, as the lab tests see it from the scanner namespace.
namespace lab {

struct LabHost {
    std::string name;  // the namespace is "nvlab-" + name, the interface eth0
    std::string ip;
    std::vector<int> open_ports;  // of the default probe ports, in probe order
    bool answers_ping;
    std::optional<std::string> mdns;  // the name it announces, without ".local"
    std::string snmp;                 // "", "full" or "without sysName"
    std::string ip6 = "";             // its IPv6 address, if IPv6 is on there
};

inline const std::vector<LabHost>& hosts() {
    static const std::vector<LabHost> all{
        {"h10", "198.18.1.10", {22, 80}, true, "lab-h10", "full", "fd00:4e56:1::10"},
        {"h11", "198.18.1.11", {443}, true, std::nullopt, "without sysName", "fd00:4e56:1::11"},
        {"h12", "198.18.1.12", {80}, false, "lab-h12", ""},
        {"h13", "198.18.1.13", {3389}, true, "lab-h13", ""},
    };
    return all;
}

inline const std::string SCANNER_IP = "198.18.1.2";
inline const std::string SCANNER_IP6 = "fd00:4e56:1::2";
inline const std::string LAB_NETWORK = "198.18.1.0/24";
inline const std::string DEAD_IP = "198.18.1.99";
inline const std::string COMMUNITY = "labcomm";
inline const std::string SYS_NAME_OID = "1.3.6.1.2.1.1.5.0";
inline const std::string SYS_DESCR_OID = "1.3.6.1.2.1.1.1.0";
inline const std::string SYS_UPTIME_OID = "1.3.6.1.2.1.1.3.0";

// The answer-timing network: a router (198.18.3.1) that answers ping and sends "host
// unreachable" for 198.18.3.128/25, a host (198.18.3.20) that answers 300 ms late, the scanner
// itself (198.18.3.2), and no host at any other address. A scan of TIMING_RANGE must list
// exactly TIMING_UP.
inline const std::string TIMING_RANGE = "198.18.3.1-198.18.3.140";
inline const std::set<std::string> TIMING_UP{"198.18.3.1", "198.18.3.2", "198.18.3.20"};
// Long enough for the late host's answer (300 ms) on a busy machine; the fast engine waits
// exactly this long for each reply.
inline const std::string TIMING_TIMEOUT_MS = "1000";

// A loop on every core, for as long as this lives (at most `limit`): scans must list the same
// hosts on a busy machine as on a quiet one.
class BusyLoops {
  public:
    explicit BusyLoops(std::chrono::seconds limit = std::chrono::seconds(300)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores; ++i)
            threads_.emplace_back([this, deadline] {
                volatile unsigned long spin = 0;
                while (!stop_ && std::chrono::steady_clock::now() < deadline)
                    for (int k = 0; k < 100'000; ++k) spin = spin + 1;
            });
    }
    ~BusyLoops() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

  private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// What the start-up probes said inside the lab (set by the test main).
struct ProbeResults {
    bool snmp = false;
    bool packet_capture = false;
};
ProbeResults& probe_results();

struct CommandResult {
    int status = -1;     // exit status, -1 when the command did not end normally
    std::string output;  // standard output and error, merged
};

// Runs a shell command line of the test's own making (fixed texts only).
inline CommandResult run_command(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The MAC of a host's lab interface, as iproute2 shows it.
inline std::string host_mac(const std::string& name) {
    const auto r = run_command("ip -n nvlab-" + name + " -br link show dev eth0");
    std::istringstream in(r.output);
    std::string ifname, state, mac;
    in >> ifname >> state >> mac;
    return mac;
}

// The scanner's kernel neighbour (ARP) table on the lab interface, one entry a line.
inline std::string kernel_neighbours() {
    return run_command("ip -4 neigh show dev lab0").output;
}

// Empties the neighbour tables of the scanner and of every host. The hosts' too: a host whose
// entry for the scanner has aged since earlier traffic confirms it with a unicast ARP request
// some seconds later, and the scanner's kernel learns that host's MAC from the request.
inline void flush_lab_arp() {
    for (const auto& host : hosts())
        run_command("ip -n nvlab-" + host.name + " -4 neigh flush all");
    run_command("ip -4 neigh flush dev lab0");
}

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace lab
