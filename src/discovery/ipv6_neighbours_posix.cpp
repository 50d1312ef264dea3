/*
 * Finds the IPv6 neighbours of one interface by multicast echo and completes them from the
 * system's neighbour table. ipv6_link_neighbours picks the interface, sends one identical request
 * from several source addresses, and collects the replies that carry its random tag. A second,
 * unicast round fills the neighbour table, which must happen before `ip` is run to read the MACs.
 * The sockets stay open through both rounds because replies arrive on them. Apart from having no
 * usable interface, a failure is recorded as text while the scan carries on with what it has.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "common/diagnostic_log.h"
#include "common/os_error.h"
#include "common/text.h"
#include "common/unique_fd_posix.h"
#include "console/child_process.h"
#include "discovery/icmp_packet.h"
#include "discovery/ipv6_neighbours.h"

namespace {

using Clock = std::chrono::steady_clock;

// One record per address, so an interface with several addresses appears several times.
struct LinkAddress {
    std::string interface;
    in6_addr address{};
};

// The IPv6 addresses of every interface, in the system's order.
std::vector<LinkAddress> ipv6_addresses() {
    std::vector<LinkAddress> out;
    ifaddrs* all = nullptr;
    // An empty list here ends up as the "no interface with IPv6 holds the network" failure of the
    // scan.
    if (::getifaddrs(&all) != 0) return out;
    // ifa_addr can be null for an interface without an address, so it is tested before its family
    // is read.
    for (const ifaddrs* a = all; a; a = a->ifa_next)
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET6 && a->ifa_name)
            out.push_back(
                {a->ifa_name, reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr});
    ::freeifaddrs(all);
    return out;
}

Ipv6Bytes bytes_of(const in6_addr& a) {
    Ipv6Bytes b{};
    std::memcpy(b.data(), &a, 16);
    return b;
}

// The interface to ask: the one holding `link`, the default-route one among several.
std::string link_interface(const std::optional<Ipv6Network>& link,
                           const std::vector<LinkAddress>& addresses) {
    const std::string fallback = default_route_interface();
    std::vector<std::string> holding;
    for (const auto& a : addresses)
        if (!link || link->contains(bytes_of(a.address))) holding.push_back(a.interface);
    if (holding.empty()) return {};
    // If eth0 and wlan0 both hold fe80::/64 and the default route uses wlan0, wlan0 is taken; if
    // neither has the default route, the first one listed is.
    for (const auto& name : holding)
        if (name == fallback) return name;
    return holding.front();
}

// The zone is added to link-local addresses alone, and ipv6_link_neighbours relies on that: it
// treats a '%' in a reply's address as the mark of a link-local one.
std::string address_text(const in6_addr& a, const std::string& zone) {
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, &a, text, sizeof text);
    std::string out = text;
    if (IN6_IS_ADDR_LINKLOCAL(&a)) out += "%" + zone;
    return out;
}

// An ICMPv6 socket sending from `source` (none: the system's choice, the link-local address
// for an all-nodes request) out of interface `index`.
Result<UniqueFd> echo_socket(unsigned index, const in6_addr* source) {
    UniqueFd fd(::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMPV6));
    // Datagram ICMP sockets work without raw-socket privilege where the system permits them; the
    // raw socket is the fallback and needs that privilege.
    if (!fd.is_open()) fd = UniqueFd(::socket(AF_INET6, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMPV6));
    if (!fd.is_open()) return Failure{os_error("cannot open an ICMPv6 socket")};
    const int hops = 1;
    if (::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) != 0 ||
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) != 0)
        return Failure{os_error("cannot send ICMPv6 out of interface " + std::to_string(index))};
    if (source) {
        sockaddr_in6 from{};
        from.sin6_family = AF_INET6;
        from.sin6_addr = *source;
        // The same link-local address can exist on several links, so the bind has to name the
        // interface.
        if (IN6_IS_ADDR_LINKLOCAL(source)) from.sin6_scope_id = index;
        if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0)
            return Failure{os_error("cannot send ICMPv6 from " + address_text(*source, ""))};
    }
    return fd;
}

// Echo replies that carry `tag` on any of `sockets` until `until`: each sender once.
void gather_replies(const std::vector<UniqueFd>& sockets, std::uint64_t tag,
                    const std::string& interface, Clock::time_point until,
                    std::vector<ArpEntry>& heard, std::string& failure) {
    std::set<std::string> seen;
    // Senders already in `heard` count as seen, so they are not appended again.
    for (const auto& h : heard) seen.insert(h.ip);
    std::vector<pollfd> polled;
    for (const auto& fd : sockets) polled.push_back({fd.get(), POLLIN, 0});
    // The round limit bounds the loop in addition to the deadline, whatever arrives. With no
    // sockets the loop is skipped and the function returns at once.
    for (int rounds = 0; !polled.empty() && rounds < 100'000; ++rounds) {
        // Rounded up so that 0.4 ms left becomes a 1 ms wait; rounding down would give 0 and end
        // the gathering early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) break;
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left.count()));
        // An interrupted wait is not a failure: the loop carries on with the time that remains.
        if (ready < 0 && errno != EINTR) {
            failure = os_error("waiting for echo replies");
            break;
        }
        for (auto& p : polled) {
            if (!(p.revents & POLLIN)) continue;
            char buffer[1500];
            sockaddr_in6 from{};
            socklen_t from_size = sizeof from;
            // MSG_DONTWAIT keeps a socket with nothing to read from blocking the loop past its
            // deadline.
            const ssize_t n = ::recvfrom(p.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                         reinterpret_cast<sockaddr*>(&from), &from_size);
            if (n <= 0) continue;
            const auto reply = icmp::parse_echo_reply(
                std::string_view(buffer, static_cast<std::size_t>(n)), true, false);
            // The tag, not the identifier, decides what is ours: Linux sets its own identifier on
            // datagram ICMP sockets, and a raw socket also receives replies meant for other
            // programs.
            if (!reply || reply->payload.tag != tag) continue;
            const std::string ip = address_text(from.sin6_addr, interface);
            if (seen.insert(ip).second) heard.push_back({ip, std::nullopt});
        }
    }
}

}  // namespace

Ipv6LinkScan ipv6_link_neighbours(const std::optional<Ipv6Network>& link,
                                  std::chrono::milliseconds wait) {
    Ipv6LinkScan scan;
    const auto addresses = ipv6_addresses();
    const std::string interface = link_interface(link, addresses);
    // if_nametoindex gives 0 for an unknown name, so a missing interface and one that has just
    // vanished share the failure below.
    const unsigned index = interface.empty() ? 0 : ::if_nametoindex(interface.c_str());
    if (index == 0) {
        scan.failure = "no interface with IPv6 holds the network";
        return scan;
    }
    std::random_device seed;
    // Two 32-bit draws form the 64-bit tag. All sockets send the same request, so a reply matches
    // on whichever of them it arrives.
    const icmp::EchoPayload payload{(static_cast<std::uint64_t>(seed()) << 32) | seed(), 0, 0};
    const auto identifier = static_cast<std::uint16_t>(seed());
    const std::string request = icmp::echo_request(true, identifier, 1, payload);
    sockaddr_in6 all_nodes{};
    all_nodes.sin6_family = AF_INET6;
    ::inet_pton(AF_INET6, "ff02::1", &all_nodes.sin6_addr);
    // ff02::1 exists on every link; the scope says which one is meant.
    all_nodes.sin6_scope_id = index;

    // From the link-local address, then from each other address of the interface, so that
    // neighbours answer from their addresses of each scope.
    std::vector<UniqueFd> sockets;
    // The null entry leaves the source to the system, hence link-local addresses are skipped
    // below. The other pointers point into `addresses`, which must not change while they are used.
    std::vector<const in6_addr*> sources{nullptr};
    for (const auto& a : addresses)
        if (a.interface == interface && !IN6_IS_ADDR_LINKLOCAL(&a.address))
            sources.push_back(&a.address);
    for (const in6_addr* source : sources) {
        auto fd = echo_socket(index, source);
        if (fd && ::sendto(fd->get(), request.data(), request.size(), 0,
                           reinterpret_cast<const sockaddr*>(&all_nodes), sizeof all_nodes) < 0)
            fd = Failure{os_error("cannot send to ff02::1%" + interface)};
        // One source that fails does not stop the others, and the first such error is the one
        // kept.
        if (!fd) {
            if (scan.failure.empty()) scan.failure = fd.error();
            continue;
        }
        sockets.push_back(std::move(*fd));
    }

    std::vector<ArpEntry> heard;
    gather_replies(sockets, payload.tag, interface, Clock::now() + wait, heard, scan.failure);
    // Neighbours resolve this machine to answer, so the table learns their link-local
    // addresses only: one unicast request to each other address they answered from makes the
    // system resolve those too.
    std::vector<in6_addr> others;
    for (const auto& h : heard) {
        in6_addr a{};
        if (h.ip.find('%') == std::string::npos && ::inet_pton(AF_INET6, h.ip.c_str(), &a) == 1)
            others.push_back(a);
    }
    if (!others.empty() && !sockets.empty()) {
        for (const auto& a : others) {
            // No scope is needed, as link-local addresses were left out of `others`.
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_addr = a;
            ::sendto(sockets.back().get(), request.data(), request.size(), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to);
        }
        // These replies are discarded: the call serves to give the system time to resolve the
        // addresses. It does not stop early once all have answered, so it adds about half a second
        // to `wait`.
        std::vector<ArpEntry> confirmed;
        std::string ignored;
        gather_replies(sockets, payload.tag, interface,
                       Clock::now() + std::chrono::milliseconds(500), confirmed, ignored);
    }

    // The MACs from the neighbour table, which also holds neighbours the system knew already.
    std::vector<ArpEntry> known;
    // Limited to one interface, so its name is the right zone for the link-local entries, which
    // the parser then writes in the same form as address_text.
    const auto table = run_capture({"ip", "-6", "neigh", "show", "dev", interface});
    if (table && table->status == 0) {
        known = parse_ipv6_neighbour_table(decode_system_text(table->output), interface);
    } else {
        // Without the table the neighbours that answered are still returned, but with no MACs, so
        // several addresses of one neighbour can no longer be merged.
        const std::string reason =
            !table ? table.error() : "ip ended with status " + std::to_string(table->status);
        diag_log().error("reading the IPv6 neighbour table failed", reason);
        if (scan.failure.empty()) scan.failure = "the neighbour table is unreadable: " + reason;
    }
    std::map<std::string, std::optional<std::string>> macs;
    for (const auto& k : known) macs[ascii_lower(k.ip)] = k.mac;
    for (auto& h : heard)
        if (const auto m = macs.find(ascii_lower(h.ip)); m != macs.end()) h.mac = m->second;
    // Addresses that answered go before those from the table, because the first one of a MAC wins
    // within its group: if fd00::5 answered and the table also lists fd00::9 for that MAC, fd00::5
    // is kept. The MACs must be filled in by now for this to work.
    heard.insert(heard.end(), known.begin(), known.end());
    scan.neighbours = one_address_per_neighbour(std::move(heard), link);
    return scan;
}
