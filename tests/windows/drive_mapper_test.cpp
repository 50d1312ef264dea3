// The drive tab's Windows calls under Wine: the registry is real, network connections are
// refused (Wine has no network provider), and the drives are Wine's own.
#include <windows.h>

#include <shellapi.h>

#include <gmock/gmock.h>

#include <filesystem>

#include "common/os_error.h"
#include "common/program_path.h"
#include "common/text.h"
#include "drives/drive_mapper.h"
#include "drives/drive_vault.h"
#include "drives/windows_shares.h"
#include "support/temp_dir.h"

using testing::HasSubstr;

namespace {

const std::string VALUE_NAME = "NorvaneTest" + std::to_string(GetCurrentProcessId());

std::optional<std::string> run_value() {
    return windows_shares::user_value(std::string(RUN_KEY), VALUE_NAME).value();
}

}  // namespace

TEST(DriveMapperOnWindows, ARefusedMappingIsWindowsOwnWordsAndUsesTheStoredPassword) {
    std::vector<std::string> asked;
    const DriveProfile profile{"Z", "\\\\fileserver\\share", "bob", ""};
    const Status mapped = map_profile(profile, [&](const std::string& key) {
        asked.push_back(key);
        return std::optional<std::string>("from-store");
    });
    ASSERT_FALSE(mapped);
    EXPECT_EQ(asked, std::vector<std::string>{"\\\\fileserver\\share|bob"});
    EXPECT_EQ(mapped.error_code(), ERROR_NO_NETWORK);
    EXPECT_EQ(mapped.error(), windows_error_text(ERROR_NO_NETWORK) + " (error 1222)");
    EXPECT_THAT(mapped.error(), testing::Not(HasSubstr("from-store")));
}

TEST(DriveMapperOnWindows, TheLiveListHoldsNetworkDrivesOnly) {
    const auto drives = windows_shares::logical_drives();
    ASSERT_TRUE(drives) << drives.error();
    const auto live = live_connections({});
    ASSERT_TRUE(live) << live.error();
    // Wine's drives are folders of this machine (C:, and Z: for its root): none is a network
    // connection, so none is listed, however many drives there are.
    EXPECT_THAT(*drives, testing::IsSupersetOf({"C:\\", "Z:\\"}));
    EXPECT_THAT(*live, testing::IsEmpty());
}

TEST(DriveMapperOnWindows, TheRunValueHoldsTheQuotedPathOnceAndNoRemovesIt) {
    const std::string program = "C:\\Program Files\\Norvane Tools\\norvane.exe";
    ASSERT_TRUE(register_startup(VALUE_NAME, program, "C:\\Users\\ana"));
    ASSERT_TRUE(register_startup(VALUE_NAME, program, "C:\\Users\\ana"));
    EXPECT_EQ(run_value(), "\"" + program + "\" --autostart --folder C:\\Users\\ana");
    ASSERT_TRUE(unregister_startup(VALUE_NAME));
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_TRUE(unregister_startup(VALUE_NAME));  // never registered: nothing to do, no failure
}

TEST(DriveMapperOnWindows, TheProgramsOwnPathIsAbsoluteAndResolved) {
    const auto path = running_program_path();
    ASSERT_TRUE(path) << path.error();
    ASSERT_GE(path->size(), 3u);
    EXPECT_EQ(path->substr(1, 2), ":\\") << *path;
    EXPECT_THAT(*path, testing::EndsWith("\\norvane_windows_tests.exe"));
}

TEST(DriveMapperOnWindows, GlobalClearRunsTheSystemsNetCommandWithoutAskingAboutOthers) {
    const auto others = others_to_clear({});
    ASSERT_TRUE(others) << others.error();
    EXPECT_TRUE(others->empty());
    // The system's own net program, which Wine has too (its "use * /delete" ends with status 1:
    // the status is not looked at, only that it ran).
    EXPECT_EQ(clear_connections({}, false), std::vector<std::string>{});
    std::vector<std::string> ran;
    const Status cleared =
        windows_shares::disconnect_all([&ran](const std::vector<std::string>& argv) -> Result<int> {
            ran = argv;
            return Failure{"cannot start net: The system cannot find the file specified."};
        });
    EXPECT_EQ(ran, (std::vector<std::string>{"net", "use", "*", "/delete", "/yes"}));
    EXPECT_EQ(cleared.error(), "cannot start net: The system cannot find the file specified.");
}

// Windows starts a Run entry in its own folder. The registered command line names the user's
// folder; entered from the system folder it leads back there, to the vault, whose profile is
// mapped (here refused by Wine, which proves it was read).
TEST(DriveMapperOnWindows, ALogonStartFromTheSystemFolderMapsTheVaultOfTheRegisteredFolder) {
    TempDir dir;
    const std::filesystem::path folder = dir.path() / "Net Tools";
    std::filesystem::create_directory(folder);
    DriveProfile profile{"Z", "\\\\fileserver\\share", "ana", ""};
    ASSERT_TRUE(save_vault_file(path_utf8(folder / "network_vault.json"), {profile}));
    ASSERT_TRUE(register_startup(VALUE_NAME, "C:\\N\\norvane.exe", path_utf8(folder) + "\\"));
    const auto value = run_value();
    ASSERT_TRUE(value);
    ASSERT_TRUE(unregister_startup(VALUE_NAME));

    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(widen_utf8(*value).c_str(), &count);
    ASSERT_NE(wide, nullptr);
    std::vector<std::string> args;
    for (int i = 1; i < count; ++i) args.push_back(narrow_utf16(wide[i]));
    LocalFree(wide);

    const auto previous = std::filesystem::current_path();
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    std::filesystem::current_path(system);  // where Windows starts it
    const auto named = startup_folder(args);
    ASSERT_TRUE(named);
    std::filesystem::current_path(utf8_path(*named));
    const VaultLoad vault = load_vault_file("network_vault.json");
    std::filesystem::current_path(previous);
    ASSERT_EQ(vault.profiles.size(), 1u);
    const Status mapped = map_profile(
        vault.profiles[0], [](const std::string&) { return std::optional<std::string>(); });
    EXPECT_FALSE(mapped);
    EXPECT_THAT(mapped.error(), testing::HasSubstr("1222"));
}
