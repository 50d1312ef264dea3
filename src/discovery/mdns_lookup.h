#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "discovery/dns_message.h"

// What the replies to a multicast DNS lookup taught us, and what to ask next. No sockets: the
// lookup of src/discovery/mdns.cpp feeds it every reply it accepts. Everything a reply holds is
// treated as hostile: what one message or one scan can make it read, keep or ask is bounded.
class MdnsLookup {
  public:
    // A message is read up to this many records; a lookup keeps at most this many names, and
    // remembers at most this many answered names.
    static constexpr std::size_t RECORDS_PER_MESSAGE = 256;
    static constexpr std::size_t MOST_NAMES = 4096;
    // Follow-up questions that replies may lead to, in all.
    static constexpr std::size_t MOST_FOLLOW_UPS = 128;

    // Asks the names of `neighbours` by reverse questions; keeps names only for addresses
    // `wanted` accepts (host byte order).
    MdnsLookup(std::vector<std::uint32_t> neighbours, std::function<bool(std::uint32_t)> wanted);

    // The service-type enumeration and the common service types.
    const std::vector<dns::Question>& first_questions() const { return first_questions_; }
    // The reverse questions for the neighbours not named yet.
    std::vector<dns::Question> reverse_questions() const;
    // Address text -> the first name announced for it.
    const std::map<std::string, std::string>& names() const { return names_; }

    // Reads one reply: A records and reverse PTR records name addresses; service types,
    // instances and SRV targets become follow-up questions.
    void take(const dns::Message& reply);

    bool has_pending() const { return !pending_.empty(); }
    // The follow-up questions still worth asking, which are then no longer pending.
    std::vector<dns::Question> take_pending();

  private:
    bool name(std::uint32_t address, const std::string& host);
    void ask(const std::string& name, std::uint16_t type);

    std::vector<std::uint32_t> neighbours_;
    std::function<bool(std::uint32_t)> wanted_;
    std::vector<dns::Question> first_questions_;
    std::set<std::pair<std::uint16_t, std::string>> asked_;
    std::set<std::string> resolved_;  // names with an A record
    std::set<std::string> with_srv_;  // instances whose SRV record came
    std::vector<dns::Question> pending_;
    std::size_t follow_ups_ = 0;
    std::map<std::string, std::string> names_;
};

// A multicast DNS question for `name` with the unicast-response bit.
dns::Question mdns_question(std::string_view name, std::uint16_t type);

// A reply to our query `id`: a standard query response without error (some small stacks
// answer with ID 0).
bool acceptable_mdns_reply(const dns::Message& m, std::uint16_t id);
