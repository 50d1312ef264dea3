#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discovery/probes.h"

#include <cstdlib>
#include <utility>

#include "common/diagnostic_log.h"
#include "console/child_process.h"
#include "support/temp_dir.h"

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

// Run by the private-network entry (in_private_network.sh): the system's own table, with
// entries this test puts there, read through the arp program; without the program, nothing and
// a record that says why.
TEST(ArpTablePrivateNetwork, TheSystemsTableIsReadThroughTheArpProgram) {
    if (!std::getenv("NORVANE_TEST_PRIVATE_NETWORK"))
        GTEST_SKIP() << "run by the private-network entry";
    for (const char* setup : {
             "ip link add norvane_arp0 type veth peer name norvane_arp1",
             "ip link set norvane_arp0 up",
             "ip address add 198.51.100.2/24 dev norvane_arp0",
             "ip neigh add 198.51.100.7 lladdr 02:00:5e:10:00:07 dev norvane_arp0 nud permanent",
             "ip neigh add 198.51.100.9 lladdr 02:00:5e:10:00:09 dev norvane_arp0 nud permanent",
         })
        ASSERT_EQ(run_and_wait({"sh", "-c", setup}).value(), 0) << setup;
    using Listed = std::pair<std::string, std::string>;
    std::vector<Listed> listed;
    for (const ArpEntry& entry : arp_table_fallback())  // another test's interface may have some
        if (entry.ip.starts_with("198.51.100."))
            listed.emplace_back(entry.ip, entry.mac.value_or("-"));
    EXPECT_THAT(listed, testing::UnorderedElementsAre(Listed{"198.51.100.7", "02:00:5e:10:00:07"},
                                                      Listed{"198.51.100.9", "02:00:5e:10:00:09"}));

    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    const std::string path = std::getenv("PATH");
    setenv("PATH", dir.path().c_str(), 1);  // no arp program to be found
    const auto without_program = arp_table_fallback();
    setenv("PATH", path.c_str(), 1);
    diag_log().close();
    EXPECT_TRUE(without_program.empty());
    EXPECT_THAT(read_text(dir / "norvane.log"),
                testing::HasSubstr("ERROR arp_table_fallback failed\n  Message: "));
}
