#pragma once

#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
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
