#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <thread>

#include "common/diagnostic_log.h"
#include "common/interface_addresses.h"
#include "common/ip_address.h"
#include "core/capabilities.h"
#include "discovery/arp_frame.h"
#include "discovery/arp_network.h"
#include "discovery/capture_device.h"
#include "discovery/probes.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int SNAPLEN = 128;
constexpr int READ_TIMEOUT_MS = 20;
constexpr auto WAIT_SLICE = std::chrono::milliseconds(50);
// Replies are read between sends so the capture buffer cannot fill during a long sweep.
constexpr std::uint64_t DRAIN_EVERY = 256;
// A full transmit queue refuses frames for a moment; give it this many 1 ms pauses.
constexpr int SEND_ATTEMPTS = 50;
constexpr double LONGEST_TIMEOUT = 3600.0;

struct InterfaceAddresses {
    MacAddress mac{};
    std::uint32_t ipv4 = 0;
};

// The interface's MAC, and its address in `network` (the primary one when it has none there), so
// the requests carry a sender in the network asked about.
InterfaceAddresses interface_addresses(const std::string& name, const ArpNetwork& network) {
    InterfaceAddresses result;
    result.mac = interface_ethernet_mac(name);
    const auto networks = interface_ipv4_networks(name);
    result.ipv4 = networks.front().address;
    for (const auto& n : networks)
        if (n.contains(network.base)) {
            result.ipv4 = n.address;
            break;
        }
    return result;
}

// The answers so far: the first reply for an address wins, so a later answer from a second
// device claiming the same address (a conflict or a proxy) does not replace it.
struct Collector {
    ArpNetwork network;
    std::uint32_t own_ip = 0;
    std::map<std::uint32_t, std::string> macs;
    const std::function<void(const ArpEntry&)>* on_answer = nullptr;

    void take(std::span<const std::uint8_t> frame) {
        const auto reply = parse_arp_reply(frame);
        if (!reply || reply->target_ip != own_ip) return;
        if (reply->sender_ip - network.base >= network.size) return;
        if (macs.emplace(reply->sender_ip, reply->mac).second && on_answer && *on_answer)
            (*on_answer)({ipv4_text(reply->sender_ip), reply->mac});
    }

    std::vector<ArpEntry> entries() const {
        std::vector<ArpEntry> out;
        out.reserve(macs.size());
        for (const auto& [ip, mac] : macs) out.push_back({ipv4_text(ip), mac});
        return out;
    }
};

void on_frame(u_char* user, const pcap_pkthdr* header, const u_char* bytes) {
    reinterpret_cast<Collector*>(user)->take({bytes, header->caplen});
}

struct PcapClose {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapClose>;

std::string pcap_problem(pcap_t* handle, const std::string& what) {
    return what + ": " + pcap_geterr(handle);
}

PcapHandle open_capture(const std::string& iface) {
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle(pcap_create(iface.c_str(), errbuf));
    if (!handle) throw NorvaneError("opening " + iface + " for capture: " + errbuf);
    pcap_t* h = handle.get();
    pcap_set_snaplen(h, SNAPLEN);
    pcap_set_promisc(h, 0);
    pcap_set_timeout(h, READ_TIMEOUT_MS);
    pcap_set_immediate_mode(h, 1);
    if (const int rc = pcap_activate(h); rc < 0) {
        // The status text alone says e.g. "You don't have permission to perform this capture".
        throw NorvaneError("opening " + iface + " for capture: " + pcap_statustostr(rc) + " (" +
                           pcap_geterr(h) + ")");
    }
    if (pcap_datalink(h) != DLT_EN10MB) throw NorvaneError(iface + " is not an Ethernet link");
    bpf_program program{};
    if (pcap_compile(h, &program, "arp[6:2] = 2", 1, PCAP_NETMASK_UNKNOWN) < 0)
        throw NorvaneError(pcap_problem(h, "compiling the ARP reply filter"));
    const int filtered = pcap_setfilter(h, &program);
    pcap_freecode(&program);
    if (filtered < 0) throw NorvaneError(pcap_problem(h, "setting the ARP reply filter"));
    pcap_setdirection(h, PCAP_D_IN);  // our own requests need not come back; fine if refused
    if (pcap_setnonblock(h, 1, errbuf) < 0)
        throw NorvaneError(std::string("non-blocking capture: ") + errbuf);
    return handle;
}

void drain(pcap_t* handle, Collector& collector) {
    if (pcap_dispatch(handle, -1, on_frame, reinterpret_cast<u_char*>(&collector)) < 0)
        throw NorvaneError(pcap_problem(handle, "reading replies"));
}

void send_frame(pcap_t* handle, const std::vector<std::uint8_t>& frame) {
    for (int attempt = 1;; ++attempt) {
        if (pcap_inject(handle, frame.data(), frame.size()) == static_cast<int>(frame.size()))
            return;
        if (attempt == SEND_ATTEMPTS) throw NorvaneError(pcap_problem(handle, "sending a request"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void collect_until(pcap_t* handle, Collector& collector, Clock::time_point deadline) {
    for (;;) {
        drain(handle, collector);
        const auto now = Clock::now();
        if (now >= deadline || collector.macs.size() == collector.network.size) return;
        const auto slice = std::min<Clock::duration>(deadline - now, WAIT_SLICE);
        wait_for_frames(handle, std::chrono::ceil<std::chrono::milliseconds>(slice));
    }
}

}  // namespace

ArpSweep arp_scan(const std::string& network_cidr, double timeout,
                  const std::function<void(const ArpEntry&)>& on_answer, double rate) {
    if (!capabilities().has_packet_capture)
        return {{}, "packet capture is not available (see the start-up notices)"};
    Collector collector;
    collector.on_answer = &on_answer;
    ArpSweep sweep;
    try {
        collector.network = parse_arp_network(network_cidr);
        const std::string iface = default_route_interface();
        const InterfaceAddresses own = interface_addresses(iface, collector.network);
        collector.own_ip = own.ipv4;
        const PcapHandle handle = open_capture(capture_device_name(iface));

        const auto start = Clock::now();
        const bool paced = rate > 0 && std::isfinite(rate);
        for (std::uint64_t i = 0; i < collector.network.size; ++i) {
            if (paced) {
                // Replies are collected while the next request is not due yet.
                const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(i / rate));
                if (Clock::now() < due) collect_until(handle.get(), collector, due);
            }
            const auto target = static_cast<std::uint32_t>(collector.network.base + i);
            send_frame(handle.get(), build_arp_request(own.mac, own.ipv4, target));
            if (i % DRAIN_EVERY == DRAIN_EVERY - 1) drain(handle.get(), collector);
        }
        const double wait = timeout > 0 ? std::min(timeout, LONGEST_TIMEOUT) : 0.0;  // NaN: 0
        collect_until(handle.get(), collector,
                      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                         std::chrono::duration<double>(wait)));
    } catch (const std::exception& e) {
        sweep.failure = e.what();
        diag_log().error("arp_scan failed");
    } catch (...) {
        sweep.failure = "an unexpected failure";
        diag_log().error("arp_scan failed");
    }
    try {
        sweep.entries = collector.entries();
    } catch (...) {
        diag_log().error("arp_scan failed");
        sweep.entries.clear();
        if (sweep.failure.empty()) sweep.failure = "the answers could not be listed";
    }
    return sweep;
}
