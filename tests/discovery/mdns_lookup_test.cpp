// What the replies of a multicast DNS lookup can make it keep and ask, message by message.
#include "discovery/mdns_lookup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

dns::Record a_record(const std::string& name, std::uint32_t address) {
    dns::Record r;
    r.name = name;
    r.type = dns::TYPE_A;
    r.ipv4 = address;
    return r;
}

// 198.18.1.0/24 is the scan's network.
bool in_scan(std::uint32_t address) {
    return (address >> 8) == 0xC61201;
}

}  // namespace

TEST(MdnsLookup, KeepsNamesOnlyForTheAddressesOfTheScan) {
    MdnsLookup lookup({}, in_scan);
    dns::Message reply;
    reply.flags = dns::FLAG_RESPONSE;
    reply.answers = {a_record("printer.local", 0xC612010A), a_record("far.local", 0x0A000001),
                     a_record("late.local", 0xC612010A)};
    lookup.take(reply);
    EXPECT_THAT(lookup.names(),
                testing::ElementsAre(testing::Pair("198.18.1.10", "printer.local")));
}

// A host on the link answering with thousands of records: each message is read up to its
// bound, and the names kept over the whole lookup stay bounded too.
TEST(MdnsLookup, AStreamOfLargeAnswersCannotGrowItWithoutBound) {
    MdnsLookup lookup({}, [](std::uint32_t) { return true; });
    dns::Message flood;
    flood.flags = dns::FLAG_RESPONSE;
    for (std::uint32_t i = 0; i < 4000; ++i)
        flood.answers.push_back(a_record("h" + std::to_string(i) + ".local", 0x0A000000 + i));
    lookup.take(flood);
    EXPECT_EQ(lookup.names().size(), MdnsLookup::RECORDS_PER_MESSAGE);
    for (std::uint32_t m = 0; m < 40; ++m) {
        for (std::uint32_t i = 0; i < MdnsLookup::RECORDS_PER_MESSAGE; ++i)
            flood.answers[i] = a_record("x.local", 0x0B000000 + m * 1000 + i);
        lookup.take(flood);
    }
    EXPECT_EQ(lookup.names().size(), MdnsLookup::MOST_NAMES);
}

TEST(MdnsLookup, RepliesToSomeoneElsesQueryOrWithAnErrorAreNotAccepted) {
    dns::Message m;
    m.id = 7;
    m.flags = dns::FLAG_RESPONSE;
    EXPECT_TRUE(acceptable_mdns_reply(m, 7));
    EXPECT_FALSE(acceptable_mdns_reply(m, 8));
    m.id = 0;
    EXPECT_TRUE(acceptable_mdns_reply(m, 8));
    m.flags = 0;  // a query, not an answer
    EXPECT_FALSE(acceptable_mdns_reply(m, 8));
    m.flags = dns::FLAG_RESPONSE | 3;  // NXDOMAIN
    EXPECT_FALSE(acceptable_mdns_reply(m, 8));
}
