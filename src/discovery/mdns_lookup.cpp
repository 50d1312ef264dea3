/*
 * Turns multicast DNS replies into a table of address names and a bounded queue of further
 * questions, without any I/O of its own. Each message goes through take(), which sorts its records
 * into names, service instances and SRV targets and then queues what is still unanswered through
 * ask(). take_pending() hands that queue out, leaving out what was answered in the meantime. A
 * service type thus leads to instances (PTR), an instance to its host (SRV) and a host to its
 * address (A). The three name sets hold lower-case keys from name_key(), so every lookup in them
 * must use such a key.
 */
#include "discovery/mdns_lookup.h"

#include <algorithm>
#include <optional>

#include "common/ip_address.h"

namespace {

constexpr std::string_view SERVICE_ENUMERATION = "_services._dns-sd._udp.local";
constexpr std::string_view FIRST_SERVICE_TYPES[] = {
    "_workstation._tcp.local", "_device-info._tcp.local", "_http._tcp.local",    "_ssh._tcp.local",
    "_smb._tcp.local",         "_ipp._tcp.local",         "_printer._tcp.local",
};
constexpr std::string_view REVERSE_SUFFIX = ".in-addr.arpa";

// DNS compares names without regard to ASCII case.
std::string name_key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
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
        // The first three parts must be followed by a dot and the fourth must not, so both "1.2.3"
        // and "1.2.3.4.5" are refused.
        if ((part < 3) == (dot == std::string_view::npos)) return std::nullopt;
        const std::string_view digits = key.substr(0, dot);
        // One to three plain digits are let through, so std::stoi below can neither throw nor meet
        // a sign.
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

void remember(std::set<std::string>& seen, std::string key) {
    // When the set is full a new name is dropped. The cost is a question that may be asked
    // although it was answered, and the follow-up limit still bounds those.
    if (seen.size() < MdnsLookup::MOST_NAMES) seen.insert(std::move(key));
}

}  // namespace

dns::Question mdns_question(std::string_view name, std::uint16_t type) {
    return {std::string(name), type, dns::CLASS_IN, true};
}

bool acceptable_mdns_reply(const dns::Message& m, std::uint16_t id) {
    return m.is_response() && m.opcode() == 0 && m.rcode() == 0 && (m.id == id || m.id == 0);
}

MdnsLookup::MdnsLookup(std::vector<std::uint32_t> neighbours,
                       std::function<bool(std::uint32_t)> wanted)
    : neighbours_(std::move(neighbours)), wanted_(std::move(wanted)) {
    first_questions_.push_back(mdns_question(SERVICE_ENUMERATION, dns::TYPE_PTR));
    for (std::string_view type : FIRST_SERVICE_TYPES)
        first_questions_.push_back(mdns_question(type, dns::TYPE_PTR));
    // This keeps ask() from repeating a first question, and it lets take() recognise replies about
    // these service types, since instances are accepted for asked types alone.
    for (const auto& q : first_questions_) asked_.insert({q.type, name_key(q.name)});
}

std::vector<dns::Question> MdnsLookup::reverse_questions() const {
    std::vector<dns::Question> out;
    for (const std::uint32_t a : neighbours_)
        if (!names_.contains(ipv4_text(a)))
            out.push_back(mdns_question(reverse_name(a), dns::TYPE_PTR));
    return out;
}

void MdnsLookup::take(const dns::Message& reply) {
    std::vector<std::string> instances;
    std::vector<std::string> targets;
    std::size_t read = 0;
    for (const auto* section : {&reply.answers, &reply.additionals}) {
        for (const dns::Record& r : *section) {
            // The count runs on across both sections. The break leaves the inner loop, and the
            // first record of the next section then exceeds the limit again.
            if (++read > RECORDS_PER_MESSAGE) break;
            if (r.rclass != dns::CLASS_IN || r.name.empty()) continue;
            if (r.type == dns::TYPE_A && r.ipv4 != 0) {
                // A name counts as resolved when its address was accepted, so an A record for an
                // unwanted address does not suppress a later A question for that name.
                if (name(r.ipv4, r.name)) remember(resolved_, name_key(r.name));
            } else if (r.type == dns::TYPE_SRV && !r.target.empty()) {
                remember(with_srv_, name_key(r.name));
                targets.push_back(r.target);
            } else if (r.type == dns::TYPE_PTR && !r.target.empty()) {
                const std::string owner = name_key(r.name);
                if (const auto address = reverse_address(owner))
                    name(*address, r.target);
                else if (owner == SERVICE_ENUMERATION)
                    ask(r.target, dns::TYPE_PTR);
                else if (asked_.contains({dns::TYPE_PTR, owner}))
                    instances.push_back(r.target);
            }
        }
    }
    // Questions are raised after all records are read, because the SRV or A record that answers
    // one may stand later in the same message.
    for (const std::string& instance : instances)
        if (!with_srv_.contains(name_key(instance))) ask(instance, dns::TYPE_SRV);
    for (const std::string& target : targets)
        if (!resolved_.contains(name_key(target))) ask(target, dns::TYPE_A);
}

std::vector<dns::Question> MdnsLookup::take_pending() {
    std::vector<dns::Question> out;
    for (dns::Question& q : pending_) {
        // A reply taken after the question was queued may have answered it. A question dropped
        // here stays in asked_ and in the follow-up count, so it is not queued again.
        const std::string key = name_key(q.name);
        if (q.type == dns::TYPE_A && resolved_.contains(key)) continue;
        if (q.type == dns::TYPE_SRV && with_srv_.contains(key)) continue;
        out.push_back(std::move(q));
    }
    pending_.clear();
    return out;
}

// The first name announced for a wanted address stays; true when it is kept.
bool MdnsLookup::name(std::uint32_t address, const std::string& host) {
    if (!wanted_(address)) return false;
    const std::string key = ipv4_text(address);
    // A full table refuses new addresses but still says true for one it holds.
    if (names_.size() >= MOST_NAMES && !names_.contains(key)) return false;
    names_.emplace(key, host);
    return true;
}

void MdnsLookup::ask(const std::string& name, std::uint16_t type) {
    if (follow_ups_ >= MOST_FOLLOW_UPS) return;
    if (!dns::encode_name(name)) return;  // e.g. an instance name holding a "."
    // The insert comes last, so a refused name takes no place in asked_, which holds at most the 8
    // first questions and 128 follow-ups.
    if (!asked_.insert({type, name_key(name)}).second) return;
    ++follow_ups_;
    pending_.push_back(mdns_question(name, type));
}
