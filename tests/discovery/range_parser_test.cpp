#include "discovery/range_parser.h"
#include "common/ip_address.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {
struct Expansion {
    std::string text;
    std::size_t count;
    std::string first, last;
};
}  // namespace

TEST(RangeParser, AcceptedFormsExpandInOrder) {
    for (const auto& c : std::vector<Expansion>{
             {"192.168.1.0/24", 254, "192.168.1.1", "192.168.1.254"},
             {"192.168.1.77/24", 254, "192.168.1.1", "192.168.1.254"},
             {"192.168.1.0/255.255.255.0", 254, "192.168.1.1", "192.168.1.254"},
             {"192.168.1.0/0.0.0.255", 254, "192.168.1.1", "192.168.1.254"},
             {"  192.168.1.0/024\t", 254, "192.168.1.1", "192.168.1.254"},
             {"10.0.0.8/30", 2, "10.0.0.9", "10.0.0.10"},
             {"10.0.0.8/31", 2, "10.0.0.8", "10.0.0.9"},
             {"10.0.0.8/32", 1, "10.0.0.8", "10.0.0.8"},
             {"10.0.0.8/255.255.255.255", 1, "10.0.0.8", "10.0.0.8"},
             {"10.1.0.0/16", 65534, "10.1.0.1", "10.1.255.254"},
             {"192.168.1.1-254", 254, "192.168.1.1", "192.168.1.254"},
             {"192.168.1.5-5", 1, "192.168.1.5", "192.168.1.5"},
             {"10.0.0.001-003", 3, "10.0.0.1", "10.0.0.3"},
             {" 192.168.1.10 - 192.168.1.12 ", 3, "192.168.1.10", "192.168.1.12"},
             {"10.0.0.250-10.0.1.2", 9, "10.0.0.250", "10.0.1.2"},
             {"192.168.1.10", 1, "192.168.1.10", "192.168.1.10"},
             {"fe80::/126", 3, "fe80::1", "fe80::3"},
             {"2001:db8::/127", 2, "2001:db8::", "2001:db8::1"},
             {"2001:DB8:0:0:1::/128", 1,
              "2001:db8:0:0:1::", "2001:db8:0:0:1::"},  // longest zero run wins
             {"2001:db8:0:1:0:0:0:0/125", 7, "2001:db8:0:1::1", "2001:db8:0:1::7"},
             {"::ffff:10.0.0.0/126", 3, "::ffff:a00:1", "::ffff:a00:3"},
             {"::1", 1, "::1", "::1"},
             {"0:0:0:0:0:0:0:1", 1, "0:0:0:0:0:0:0:1", "0:0:0:0:0:0:0:1"},
             {"fe80::1%lab0", 1, "fe80::1%lab0", "fe80::1%lab0"},
         }) {
        const auto r = parse_target_range(c.text);
        ASSERT_EQ(r.size(), c.count) << c.text;
        EXPECT_EQ(r.front(), c.first) << c.text;
        EXPECT_EQ(r.back(), c.last) << c.text;
    }
    EXPECT_THAT(parse_target_range("10.0.0.250-10.0.1.2"),
                ElementsAre("10.0.0.250", "10.0.0.251", "10.0.0.252", "10.0.0.253", "10.0.0.254",
                            "10.0.0.255", "10.0.1.0", "10.0.1.1", "10.0.1.2"));
}

TEST(RangeParser, RefusedTextsGiveNothingAndSayWhy) {
    for (const auto& [text, reason] : std::vector<std::pair<std::string, std::string>>{
             {"", "No target range given."},
             {"   ", "No target range given."},
             {"192.168.1.0 /24", "Not a valid range"},
             {"192.168.1.0/24/8", "Not a valid range"},
             {"10.0.0.0/33", "Not a valid range"},
             {"10.0.0.0/255.0.255.0", "Not a valid range"},
             {"10.0.0.01", "Not a valid range"},
             {"256.1.1.1", "Not a valid range"},
             {"printer.local", "Not a valid range"},
             {"my-host", "Not a valid range"},
             {"10.0.0.5-3", "runs backwards"},
             {"10.0.1.2-10.0.0.250", "runs backwards"},
             {"10.0.0.250-300", "300 is above 255"},
             {"5-10", "is not the first three parts"},
             {"10.0.0-1.5", "Not a valid range"},
             {"010.0.0.1-5", "is not the first three parts"},
             {"10.0.0.0/8", "Range too large: 16777214 addresses; the limit is 1048576."},
             {"0.0.0.0/0", "Range too large: 4294967294 addresses"},
             {"2001:db8::/64", "Range too large: 2^64 addresses"},
             {"0.0.0.0-255.255.255.255", "Range too large"},
             {"fe80::1%", "Not a valid range"},
             {"1:2:3:4:5:6:7:8:9", "Not a valid range"},
             {"1::2::3", "Not a valid range"},
         }) {
        const auto r = parse_target_range_checked(text);
        EXPECT_TRUE(r.addresses.empty()) << text;
        EXPECT_THAT(r.reason, HasSubstr(reason)) << text;
    }
    EXPECT_EQ(parse_target_range_checked("10.0.0.0/12").addresses.size(),
              1'048'574u);  // just inside the limit
}

TEST(RangeParser, StrictDottedQuads) {
    unsigned v = 0;
    EXPECT_TRUE(parse_ipv4("0.0.0.0", v));
    EXPECT_TRUE(parse_ipv4("255.255.255.255", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    for (const char* bad :
         {"1.2.3", "1.2.3.4.5", "1.2.3.04", "1..2.3", "1.2.3.4 ", "+1.2.3.4", "1.2.3.256", ""}) {
        EXPECT_FALSE(parse_ipv4(bad, v)) << bad;
    }
}
