/*
 * Loads MAC vendor registries from a directory and checks which prefix wins a lookup, what input
 * is refused, and that one readable registry is enough while none at all is an error.
 */
#include "discovery/mac_vendors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

TEST(MacVendors, TheLongestRegisteredPrefixNamesTheVendor) {
    const auto vendors = MacVendors::load(TEST_SOURCE_DIR "/discovery/ieee_registry");
    ASSERT_TRUE(vendors) << vendors.error();
    EXPECT_EQ(vendors->size(), 5u);
    // The first three addresses share the prefix 0050C2. 0050C2AB1 matches all nine digits of the
    // MA-S entry, 0050C2AB2 falls back to the seven digits 0050C2A, and 0050C21 to the six digits
    // of the MA-L. Case and separator do not matter, but a bare three-byte prefix gives no vendor.
    const struct {
        const char* mac;
        std::optional<std::string> vendor;
    } cases[] = {
        {"00:50:c2:ab:10:00", "Small Block Sensors GmbH"},     // MA-S inside the MA-M below
        {"00:50:C2:AB:20:00", "Mid \"Block\" Devices"},        // MA-M
        {"00-50-C2-10-00-00", "IEEE Registration Authority"},  // MA-L
        {"3c:22:fb:01:02:03", "Apple, Inc."},
        {"b8:27:eb:00:00:01", "Raspberry Pi Foundation"},
        {"02:00:00:00:00:01", std::nullopt},
        {"b8:27:eb", std::nullopt},
        {"not a mac address", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(vendors->lookup(c.mac), c.vendor) << c.mac;
}

TEST(MacVendors, WorksWithTheRegistriesThereAndSaysWhyWhenNoneIs) {
    TempDir dir;
    // Only one registry is written, and its lines end differently, which must not disturb the
    // parsing.
    write_file(dir / "oui.csv",
               "Registry,Assignment,Organization Name,Organization Address\n"
               "MA-L,B827EB,Raspberry Pi Foundation,Cambridge GB\r\n");
    const auto some = MacVendors::load(dir.path());
    ASSERT_TRUE(some) << some.error();
    EXPECT_EQ(some->lookup("b8:27:eb:12:34:56"), "Raspberry Pi Foundation");

    const auto none = MacVendors::load(dir / "missing");
    ASSERT_FALSE(none);
    EXPECT_THAT(none.error(), testing::StartsWith("no MAC vendor registry could be read (cannot "));
    EXPECT_THAT(none.error(), testing::HasSubstr("oui.csv"));
}
