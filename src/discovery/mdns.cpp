// The mDNS lookup. One UDP socket on an ephemeral port sends "legacy unicast" queries
// (RFC 6762 section 6.7) to 224.0.0.251:5353 through the default-route interface, so
// responders answer straight to that port, and the QU bit asks the same of the others.
// The first query asks for the service-type enumeration and common service types, and for the
// name of every address of the interface's own network (reverse "d.c.b.a.in-addr.arpa" PTR
// questions, many per packet, at most a /22 around the interface's address): hosts that
// publish their addresses but no service (avahi's default) or devices that answer only address
// questions are named too. What comes back is read for A records, whose owner names are the
// host names, for reverse PTR records, whose targets are, and for leads to follow while time
// allows: service types not asked yet (PTR), instances without their SRV, and SRV targets
// without an address (A). The first query goes out again after a third of the time, its
// reverse questions only for the addresses still unnamed, for responders that missed it.
// Malformed or unrelated replies, and replies from off the link, are dropped; names are kept
// only for the addresses the scan is about, and what one host can make us read or keep is
// bounded.

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <unordered_set>

#include "common/diagnostic_log.h"
#include "common/interface_addresses.h"
#include "common/ip_address.h"
#include "core/capabilities.h"
#include "discovery/dns_message.h"
#include "discovery/mdns_lookup.h"
#include "discovery/probes.h"
#include "discovery/query_socket.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t MDNS_GROUP = 0xe00000fb;  // 224.0.0.251
constexpr std::uint16_t MDNS_PORT = 5353;
constexpr int MULTICAST_TTL = 255;
// Bounds for what replies can make us ask: a busy network must not turn into a query storm.
constexpr std::size_t QUESTIONS_PER_QUERY = 16;
// Reverse questions are asked for at most a /22; about 30 bytes each, 40 fill a packet of
// 1.2 KB, well inside one Ethernet frame.
constexpr int WIDEST_REVERSE_PREFIX = 22;
constexpr std::size_t REVERSE_QUESTIONS_PER_QUERY = 40;
// Follow-up questions wait for a short lull so the replies of one burst go out as one query.
constexpr auto FOLLOW_UP_LULL = milliseconds(40);
constexpr auto FOLLOW_UP_HOLD = milliseconds(150);
// A question sent this close to the end could not be answered in time.
constexpr auto LAST_USEFUL_SEND = milliseconds(60);
constexpr double LONGEST_TIMEOUT = 3600.0;
constexpr std::size_t RECEIVE_BUFFER = 65536;
// The longest wait between two looks at the stop request.
constexpr auto STOP_LOOK = milliseconds(100);

void send_query(QuerySocket& sock, std::uint16_t id, const std::vector<dns::Question>& questions,
                std::size_t per_query = QUESTIONS_PER_QUERY) {
    for (std::size_t first = 0; first < questions.size(); first += per_query) {
        const auto end = questions.begin() +
                         static_cast<std::ptrdiff_t>(std::min(questions.size(), first + per_query));
        const std::vector<dns::Question> part(
            questions.begin() + static_cast<std::ptrdiff_t>(first), end);
        const auto packet = dns::build_query(id, part);
        if (!packet) throw NorvaneError("an mDNS question could not be written");
        if (const Status sent = sock.send_to(MDNS_GROUP, MDNS_PORT, *packet); !sent)
            throw NorvaneError(sent.error());
    }
}

// The addresses of `own`'s network (at most the /22 around its address) other than its own and,
// in networks of four addresses or more, the network and broadcast addresses.
std::vector<std::uint32_t> neighbour_addresses(const Ipv4Network& own) {
    const int prefix = std::max(own.prefix, WIDEST_REVERSE_PREFIX);
    if (prefix >= 32) return {};
    const std::uint32_t size = std::uint32_t{1} << (32 - prefix);
    const std::uint32_t base = own.address & ~(size - 1);
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < size; ++i) {
        const std::uint32_t a = base + i;
        if (a == own.address || (size >= 4 && (i == 0 || i == size - 1))) continue;
        out.push_back(a);
    }
    return out;
}

// Reads the datagrams waiting on the socket until none is left, the deadline passes or a stop
// is asked for (a host streaming answers could otherwise hold the scan here). Only replies from
// the interface's own network count: mDNS answers come from the link.
void read_replies(QuerySocket& sock, std::uint16_t id, std::vector<std::uint8_t>& buffer,
                  MdnsLookup& lookup, const Ipv4Network& link, Clock::time_point deadline,
                  const StopEvent* stop) {
    while (Clock::now() < deadline && !(stop && stop->is_set())) {
        const auto received = sock.receive(buffer);
        if (!received) throw NorvaneError(received.error());
        const auto& got = *received;
        if (!got) return;
        if (got->from_port != MDNS_PORT || !link.contains(got->from_address)) continue;
        const auto reply = dns::parse_message({buffer.data(), got->size});
        if (reply && acceptable_mdns_reply(*reply, id)) lookup.take(*reply);
    }
}

}  // namespace

std::map<std::string, std::string> mdns_query(double timeout,
                                              const std::vector<std::string>& addresses,
                                              const StopEvent* stop) {
    if (!capabilities().has_packet_capture) return {};
    try {
        const double seconds = timeout > 0 ? std::min(timeout, LONGEST_TIMEOUT) : 0.0;  // NaN: 0
        const auto span =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const auto start = Clock::now();
        const auto deadline = start + span;
        const auto resend_at = start + span / 3;

        const Ipv4Network own = interface_ipv4_networks(default_route_interface()).front();
        auto opened = QuerySocket::open(own.address, MULTICAST_TTL);
        if (!opened) throw NorvaneError(opened.error());
        QuerySocket& sock = *opened;
        const auto id = static_cast<std::uint16_t>(std::random_device{}());
        std::unordered_set<std::uint32_t> listed;
        for (const std::string& text : addresses)
            if (unsigned a = 0; parse_ipv4(text, a)) listed.insert(a);
        const auto wanted = [&](std::uint32_t a) {
            return addresses.empty() ? own.contains(a) : listed.contains(a);
        };
        MdnsLookup lookup(neighbour_addresses(own), wanted);
        std::vector<std::uint8_t> buffer(RECEIVE_BUFFER);
        const auto ask_first = [&] {
            send_query(sock, id, lookup.first_questions());
            send_query(sock, id, lookup.reverse_questions(), REVERSE_QUESTIONS_PER_QUERY);
        };
        ask_first();

        bool resent = false;
        Clock::time_point pending_since{};
        Clock::time_point last_reply = start;
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline || (stop && stop->is_set())) break;
            if (!resent && now >= resend_at) {
                ask_first();
                resent = true;
            }
            Clock::time_point wake = deadline;
            if (!resent) wake = std::min(wake, resend_at);
            if (lookup.has_pending()) {
                const auto due =
                    std::min(last_reply + FOLLOW_UP_LULL, pending_since + FOLLOW_UP_HOLD);
                if (deadline - now <= LAST_USEFUL_SEND) {
                    lookup.take_pending();
                } else if (now >= due) {
                    send_query(sock, id, lookup.take_pending());
                } else {
                    wake = std::min(wake, due);
                }
            }
            const auto ms = std::min<milliseconds>(
                std::chrono::ceil<milliseconds>(std::max(wake - now, Clock::duration::zero())),
                STOP_LOOK);
            const auto readable = sock.wait_readable(ms);
            if (!readable) throw NorvaneError(readable.error());
            if (!*readable) continue;
            const bool had_pending = lookup.has_pending();
            read_replies(sock, id, buffer, lookup, own, deadline, stop);
            last_reply = Clock::now();
            if (!had_pending && lookup.has_pending()) pending_since = last_reply;
        }
        return lookup.names();
    } catch (...) {
        diag_log().error("mdns_query failed");
        return {};
    }
}
