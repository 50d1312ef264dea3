// Where the program keeps its files, from the folder it was started in.
#include <gmock/gmock.h>

#include "startup/working_folder.h"
#include "support/temp_dir.h"

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;

TEST(WorkingFolder, TheStartFolderDecidesWhereTheFilesGo) {
    const std::string mine = "/home/u/.local/share/norvane";
    struct Case {
        const char* what;
        std::optional<std::string> named;
        StartFolder start;
        std::optional<std::string> folder;
        const char* notice;
    };
    const std::vector<Case> cases{
        {"a shell's folder", {}, {"/home/u/work", false, false, true}, {}, ""},
        {"the program's own (menu)", {}, {"/opt/norvane", true, false, false}, mine, ""},
        {"a system folder, even writable",
         {},
         {"/usr/lib", false, true, true},
         mine,
         "Started in the system folder '/usr/lib': the program's files go to "
         "'/home/u/.local/share/norvane'."},
        {"a folder no file can be made in",
         {},
         {"/mnt/cd", false, false, false},
         mine,
         "Started in '/mnt/cd', where no file can be made: the program's files go to "
         "'/home/u/.local/share/norvane'."},
        {"a logon start's --folder", "/srv/vault", {"/", false, true, false}, "/srv/vault", ""},
    };
    for (const Case& c : cases) {
        const WorkingFolderChoice choice = choose_working_folder(c.named, c.start, mine);
        EXPECT_EQ(choice.folder, c.folder) << c.what;
        EXPECT_EQ(choice.notice, c.notice) << c.what;
    }
}

TEST(WorkingFolder, AFileCanBeMadeInAScratchFolderButNotInProc) {
    TempDir dir;
    EXPECT_TRUE(folder_writable(dir.path()));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));  // the check leaves nothing behind
    EXPECT_FALSE(folder_writable("/proc"));              // not even for root
    EXPECT_FALSE(folder_writable(dir / "missing"));
}

TEST(WorkingFolder, VolumesOfFoldersOnSharesAndDrives) {
    EXPECT_EQ(folder_volume("\\\\nas\\team\\vault").string(), "\\\\nas\\team");
    EXPECT_EQ(folder_volume("//nas/team/vault").string(), "//nas/team");
    EXPECT_EQ(folder_volume("\\\\nas").string(), "\\\\nas");
    EXPECT_EQ(folder_volume("/srv/vault").string(), "/");
}

// A logon start whose folder is on a share Windows has not connected yet waits for it, bounded,
// and says so.
TEST(WorkingFolder, ALogonStartWaitsForItsFoldersShareAndSaysSo) {
    int looks = 0;
    const auto appears_on_third_look = [&](const std::filesystem::path& p) {
        EXPECT_EQ(p.string(), "\\\\nas\\team");
        return ++looks >= 3;
    };
    const auto lines = wait_for_folder_volume("\\\\nas\\team\\vault", std::chrono::seconds(5),
                                              std::chrono::milliseconds(1), appears_on_third_look);
    EXPECT_THAT(lines, ElementsAre("Waiting up to 5 s for '\\\\nas\\team', where the folder "
                                   "'\\\\nas\\team\\vault' is: it is not connected yet.",
                                   StartsWith("'\\\\nas\\team' is there after ")));
    EXPECT_EQ(looks, 3);
    const auto never = wait_for_folder_volume("\\\\nas\\team\\vault", std::chrono::milliseconds(30),
                                              std::chrono::milliseconds(1),
                                              [](const std::filesystem::path&) { return false; });
    ASSERT_EQ(never.size(), 2u);
    EXPECT_THAT(never[1], StartsWith("'\\\\nas\\team' did not appear within "));
    EXPECT_TRUE(wait_for_folder_volume("/srv/vault", std::chrono::seconds(60)).empty());
}
