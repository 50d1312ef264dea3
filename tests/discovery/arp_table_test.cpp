#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/probes.h"

TEST(ArpTable, LinuxAndWindowsListingsGiveTheirEntries) {
    const char* linux_listing =
        "Address                  HWtype  HWaddress           Flags Mask            Iface\n"
        "198.18.1.10              ether   02:aa:bb:cc:dd:10   C                     lab0\n"
        "198.18.1.99                      (incomplete)                              lab0\n"
        "single\n"
        "\n"
        "198.18.1.11              ether   02:aa:bb:cc:dd:11   C                     lab0\n"
        "198.18.1.10              ether   02:aa:bb:cc:dd:12   C                     lab0\n";
    const auto linux_entries = parse_arp_table(linux_listing);
    ASSERT_EQ(linux_entries.size(), 4u);
    EXPECT_EQ(linux_entries[0].ip, "198.18.1.10");
    EXPECT_EQ(linux_entries[0].mac, "02:aa:bb:cc:dd:10");
    EXPECT_EQ(linux_entries[1].ip, "198.18.1.99");
    EXPECT_EQ(linux_entries[1].mac, std::nullopt);
    EXPECT_EQ(linux_entries[3].mac, "02:aa:bb:cc:dd:12");  // duplicates stay, in line order

    const char* windows_listing =
        "\r\nInterface: 192.168.1.20 --- 0xb\r\n"
        "  Internet Address      Physical Address      Type\r\n"
        "  192.168.1.1           00-11-22-33-44-55     dynamic\r\n"
        "  224.0.0.22            01-00-5e-00-00-16     static\r\n";
    const auto win = parse_arp_table(windows_listing);
    ASSERT_EQ(win.size(), 3u);
    EXPECT_EQ(win[0].ip, "192.168.1.20");  // the interface line has an address and "---"
    EXPECT_EQ(win[0].mac, "Interface:");   // the first token holding a colon, as the rule says
    EXPECT_EQ(win[1].ip, "192.168.1.1");
    EXPECT_EQ(win[1].mac, "00-11-22-33-44-55");
}

TEST(ArpTable, HostileOutputNeverBreaksTheParser) {
    std::string noise;
    for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919) % 256);
    EXPECT_NO_THROW(parse_arp_table(noise));
    EXPECT_TRUE(parse_arp_table("...").empty());
    EXPECT_EQ(parse_arp_table("a.b.c.d -").size(), 1u);  // three dots, taken unchecked
}

TEST(ArpTable, RealArpCommandRuns) {
    // The machine's own table: whatever it holds, the call returns without failing.
    EXPECT_NO_THROW(arp_table_fallback());
}
