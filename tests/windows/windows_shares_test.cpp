// The WNet, drive and registry layer under Wine: the registry is real, network connections are
// refused (Wine has no network provider), and the drives are Wine's own.
#include <windows.h>

#include <gmock/gmock.h>

#include "drives/windows_shares.h"

using testing::Contains;
using testing::HasSubstr;

namespace {

const std::string KEY = "Software\\NorvaneTests\\" + std::to_string(GetCurrentProcessId());

TEST(WindowsShares, AUserValueIsWrittenReadReplacedAndRemoved) {
    const std::string value = "\"C:\\Program Files\\Norvane\\norvane.exe\" --autostart";
    ASSERT_TRUE(windows_shares::set_user_value(KEY, "Norvane", value));
    EXPECT_EQ(windows_shares::user_value(KEY, "Norvane").value(), value);
    ASSERT_TRUE(windows_shares::set_user_value(KEY, "Norvane", "second"));
    EXPECT_EQ(windows_shares::user_value(KEY, "Norvane").value(), "second");
    ASSERT_TRUE(windows_shares::delete_user_value(KEY, "Norvane"));
    EXPECT_EQ(windows_shares::user_value(KEY, "Norvane").value(), std::nullopt);
    EXPECT_TRUE(windows_shares::delete_user_value(KEY, "Norvane"));  // gone already: fine
    EXPECT_EQ(windows_shares::user_value("Software\\NorvaneTests\\missing", "x").value(),
              std::nullopt);
}

TEST(WindowsShares, AMappingTheSystemRefusesArrivesWithItsCodeAndText) {
    const Status mapped =
        windows_shares::add_connection("Z:", "\\\\fileserver\\share", "user", "secret");
    ASSERT_FALSE(mapped);
    EXPECT_EQ(mapped.error_code(), ERROR_NO_NETWORK);  // 1222 under Wine
    EXPECT_THAT(mapped.error(), testing::EndsWith(" (error 1222)"));
    EXPECT_THAT(mapped.error(), testing::Not(HasSubstr("secret")));
}

TEST(WindowsShares, TheLogicalDrivesAreListedAndALocalDriveIsNoConnection) {
    const auto drives = windows_shares::logical_drives();
    ASSERT_TRUE(drives) << drives.error();
    EXPECT_THAT(*drives, Contains("C:\\"));
    const auto remote = windows_shares::connection_of("C:");
    ASSERT_FALSE(remote);
    EXPECT_NE(remote.error_code(), 0);
}

}  // namespace
