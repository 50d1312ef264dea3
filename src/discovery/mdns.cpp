// The mDNS lookup. One UDP socket on an ephemeral port sends "legacy unicast" queries
// (RFC 6762 section 6.7) to 224.0.0.251:5353 through the default-route interface, so
// responders answer straight to that port, and the QU bit asks the same of the others.
// The first query asks for the service-type enumeration and common service types. What
// comes back is read for A records, whose owner names are the host names, and for leads to
// follow while time allows: service types not asked yet (PTR), instances without their SRV,
// and SRV targets without an address (A). The first query goes out again after a third of
// the time, for responders that missed it. Malformed or unrelated replies are dropped.

#include <algorithm>
#include <chrono>
#include <map>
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

void send_query(QuerySocket& sock, std::uint16_t id, const std::vector<dns::Question>& questions) {
    for (std::size_t first = 0; first < questions.size(); first += QUESTIONS_PER_QUERY) {
        const auto end = questions.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                 questions.size(), first + QUESTIONS_PER_QUERY));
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

// What the replies taught us, and what to ask next.
class Lookup {
  public:
    Lookup() {
        first_questions_.push_back(question(SERVICE_ENUMERATION, dns::TYPE_PTR));
        for (std::string_view type : FIRST_SERVICE_TYPES)
            first_questions_.push_back(question(type, dns::TYPE_PTR));
        for (const auto& q : first_questions_) asked_.insert({q.type, name_key(q.name)});
    }

    const std::vector<dns::Question>& first_questions() const { return first_questions_; }
    const std::map<std::string, std::string>& names() const { return names_; }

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
                    if (owner == SERVICE_ENUMERATION)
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

        QuerySocket sock(interface_ipv4(default_route_interface()), MULTICAST_TTL);
        const auto id = static_cast<std::uint16_t>(std::random_device{}());
        Lookup lookup;
        std::vector<std::uint8_t> buffer(RECEIVE_BUFFER);
        send_query(sock, id, lookup.first_questions());

        bool resent = false;
        Clock::time_point pending_since{};
        Clock::time_point last_reply = start;
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline) break;
            if (!resent && now >= resend_at) {
                send_query(sock, id, lookup.first_questions());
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
