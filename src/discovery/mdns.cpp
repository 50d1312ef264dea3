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
// Malformed or unrelated replies are dropped.

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>

#include "app/capabilities.h"
#include "app/diagnostic_log.h"
#include "common/interface_addresses.h"
#include "discovery/dns_message.h"
#include "discovery/probes.h"
#include "discovery/query_socket.h"
#include "discovery/range_parser.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t MDNS_GROUP = 0xe00000fb;  // 224.0.0.251
constexpr std::uint16_t MDNS_PORT = 5353;
constexpr int MULTICAST_TTL = 255;
constexpr std::string_view SERVICE_ENUMERATION = "_services._dns-sd._udp.local";
constexpr std::string_view FIRST_SERVICE_TYPES[] = {
    "_workstation._tcp.local", "_device-info._tcp.local", "_http._tcp.local",    "_ssh._tcp.local",
    "_smb._tcp.local",         "_ipp._tcp.local",         "_printer._tcp.local",
};
// Bounds for what replies can make us ask: a busy network must not turn into a query storm.
constexpr std::size_t MAX_FOLLOW_UP_QUESTIONS = 128;
constexpr std::size_t QUESTIONS_PER_QUERY = 16;
// Reverse questions are asked for at most a /22; about 30 bytes each, 40 fill a packet of
// 1.2 KB, well inside one Ethernet frame.
constexpr int WIDEST_REVERSE_PREFIX = 22;
constexpr std::size_t REVERSE_QUESTIONS_PER_QUERY = 40;
constexpr std::string_view REVERSE_SUFFIX = ".in-addr.arpa";
// Follow-up questions wait for a short lull so the replies of one burst go out as one query.
constexpr auto FOLLOW_UP_LULL = milliseconds(40);
constexpr auto FOLLOW_UP_HOLD = milliseconds(150);
// A question sent this close to the end could not be answered in time.
constexpr auto LAST_USEFUL_SEND = milliseconds(60);
constexpr double LONGEST_TIMEOUT = 3600.0;
constexpr std::size_t RECEIVE_BUFFER = 65536;

// DNS compares names without regard to ASCII case.
std::string name_key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

void send_query(QuerySocket& sock, std::uint16_t id, const std::vector<dns::Question>& questions,
                std::size_t per_query = QUESTIONS_PER_QUERY) {
    for (std::size_t first = 0; first < questions.size(); first += per_query) {
        const auto end = questions.begin() +
                         static_cast<std::ptrdiff_t>(std::min(questions.size(), first + per_query));
        const std::vector<dns::Question> part(
            questions.begin() + static_cast<std::ptrdiff_t>(first), end);
        const auto packet = dns::build_query(id, part);
        if (!packet) throw NorvaneError("an mDNS question could not be written");
        sock.send_to(MDNS_GROUP, MDNS_PORT, *packet);
    }
}

dns::Question question(std::string_view name, std::uint16_t type) {
    return {std::string(name), type, dns::CLASS_IN, true};
}

// "d.c.b.a.in-addr.arpa" for a.b.c.d.
std::string reverse_name(std::uint32_t address) {
    return std::to_string(address & 0xff) + "." + std::to_string((address >> 8) & 0xff) + "." +
           std::to_string((address >> 16) & 0xff) + "." + std::to_string(address >> 24) +
           std::string(REVERSE_SUFFIX);
}

// The address a reverse name stands for, or nothing when `key` (lower case) is no such name.
std::optional<std::uint32_t> reverse_address(std::string_view key) {
    if (key.size() <= REVERSE_SUFFIX.size() || !key.ends_with(REVERSE_SUFFIX)) return std::nullopt;
    key.remove_suffix(REVERSE_SUFFIX.size());
    std::uint32_t address = 0;
    for (int part = 0; part < 4; ++part) {
        const auto dot = key.find('.');
        if ((part < 3) == (dot == std::string_view::npos)) return std::nullopt;
        const std::string_view digits = key.substr(0, dot);
        if (digits.empty() || digits.size() > 3 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int octet = std::stoi(std::string(digits));
        if (octet > 255) return std::nullopt;
        address |= static_cast<std::uint32_t>(octet) << (8 * part);
        key.remove_prefix(part < 3 ? dot + 1 : key.size());
    }
    return address;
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

// What the replies taught us, and what to ask next.
class Lookup {
  public:
    explicit Lookup(std::vector<std::uint32_t> neighbours) : neighbours_(std::move(neighbours)) {
        first_questions_.push_back(question(SERVICE_ENUMERATION, dns::TYPE_PTR));
        for (std::string_view type : FIRST_SERVICE_TYPES)
            first_questions_.push_back(question(type, dns::TYPE_PTR));
        for (const auto& q : first_questions_) asked_.insert({q.type, name_key(q.name)});
    }

    const std::vector<dns::Question>& first_questions() const { return first_questions_; }
    const std::map<std::string, std::string>& names() const { return names_; }

    // The reverse questions for the neighbours not named yet.
    std::vector<dns::Question> reverse_questions() const {
        std::vector<dns::Question> out;
        for (const std::uint32_t a : neighbours_)
            if (!names_.contains(ipv4_text(a)))
                out.push_back(question(reverse_name(a), dns::TYPE_PTR));
        return out;
    }

    void take(const dns::Message& reply) {
        std::vector<std::string> instances;
        std::vector<std::string> targets;
        for (const auto* section : {&reply.answers, &reply.additionals}) {
            for (const dns::Record& r : *section) {
                if (r.rclass != dns::CLASS_IN || r.name.empty()) continue;
                if (r.type == dns::TYPE_A && r.ipv4 != 0) {
                    // The first name announced for an address stays.
                    names_.emplace(ipv4_text(r.ipv4), r.name);
                    resolved_.insert(name_key(r.name));
                } else if (r.type == dns::TYPE_SRV && !r.target.empty()) {
                    with_srv_.insert(name_key(r.name));
                    targets.push_back(r.target);
                } else if (r.type == dns::TYPE_PTR && !r.target.empty()) {
                    const std::string owner = name_key(r.name);
                    if (const auto address = reverse_address(owner))
                        names_.emplace(ipv4_text(*address), r.target);
                    else if (owner == SERVICE_ENUMERATION)
                        ask(r.target, dns::TYPE_PTR);
                    else if (asked_.contains({dns::TYPE_PTR, owner}))
                        instances.push_back(r.target);
                }
            }
        }
        for (const std::string& instance : instances)
            if (!with_srv_.contains(name_key(instance))) ask(instance, dns::TYPE_SRV);
        for (const std::string& target : targets)
            if (!resolved_.contains(name_key(target))) ask(target, dns::TYPE_A);
    }

    bool has_pending() const { return !pending_.empty(); }

    // The questions still worth asking, which are then no longer pending.
    std::vector<dns::Question> take_pending() {
        std::vector<dns::Question> out;
        for (dns::Question& q : pending_) {
            const std::string key = name_key(q.name);
            if (q.type == dns::TYPE_A && resolved_.contains(key)) continue;
            if (q.type == dns::TYPE_SRV && with_srv_.contains(key)) continue;
            out.push_back(std::move(q));
        }
        pending_.clear();
        return out;
    }

  private:
    void ask(const std::string& name, std::uint16_t type) {
        if (follow_ups_ >= MAX_FOLLOW_UP_QUESTIONS) return;
        if (!dns::encode_name(name)) return;  // e.g. an instance name holding a "."
        if (!asked_.insert({type, name_key(name)}).second) return;
        ++follow_ups_;
        pending_.push_back(question(name, type));
    }

    std::vector<std::uint32_t> neighbours_;
    std::vector<dns::Question> first_questions_;
    std::set<std::pair<std::uint16_t, std::string>> asked_;
    std::set<std::string> resolved_;  // names with an A record
    std::set<std::string> with_srv_;  // instances whose SRV record came
    std::vector<dns::Question> pending_;
    std::size_t follow_ups_ = 0;
    std::map<std::string, std::string> names_;
};

// Replies to our queries: from the mDNS port, an answer to our query ID (some small stacks
// answer with 0), a standard query response without error.
bool acceptable(const dns::Message& m, std::uint16_t id) {
    return m.is_response() && m.opcode() == 0 && m.rcode() == 0 && (m.id == id || m.id == 0);
}

// Reads every datagram waiting on the socket.
void read_replies(QuerySocket& sock, std::uint16_t id, std::vector<std::uint8_t>& buffer,
                  Lookup& lookup) {
    while (const auto got = sock.receive(buffer)) {
        if (got->from_port != MDNS_PORT) continue;
        const auto reply = dns::parse_message({buffer.data(), got->size});
        if (reply && acceptable(*reply, id)) lookup.take(*reply);
    }
}

}  // namespace

std::map<std::string, std::string> mdns_query(double timeout) {
    if (!capabilities().has_packet_capture) return {};
    try {
        const double seconds = timeout > 0 ? std::min(timeout, LONGEST_TIMEOUT) : 0.0;  // NaN: 0
        const auto span =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const auto start = Clock::now();
        const auto deadline = start + span;
        const auto resend_at = start + span / 3;

        const Ipv4Network own = interface_ipv4_networks(default_route_interface()).front();
        QuerySocket sock(own.address, MULTICAST_TTL);
        const auto id = static_cast<std::uint16_t>(std::random_device{}());
        Lookup lookup(neighbour_addresses(own));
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
            if (now >= deadline) break;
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
            const auto ms =
                std::chrono::ceil<milliseconds>(std::max(wake - now, Clock::duration::zero()));
            if (!sock.wait_readable(ms)) continue;
            const bool had_pending = lookup.has_pending();
            read_replies(sock, id, buffer, lookup);
            last_reply = Clock::now();
            if (!had_pending && lookup.has_pending()) pending_since = last_reply;
        }
        return lookup.names();
    } catch (...) {
        diag_log().error("mdns_query failed");
        return {};
    }
}
