// Replacing a file the program keeps (the vault, the history, --json): never half-written,
// never redirected by a link planted beside it, and with the permissions it had.
#include "common/output_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "drives/drive_vault.h"
#include "support/temp_dir.h"

namespace {

mode_t mode_of(const std::filesystem::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(ReplaceFile, ALinkPlantedAtTheTemporaryNameRedirectsNothing) {
    TempDir dir;
    write_file(dir / "victim.txt", "untouched");
    std::filesystem::create_symlink(dir / "victim.txt", dir / "out.json.tmp");
    const std::string out = (dir / "out.json").string();
    ASSERT_TRUE(replace_file(out, "{\"hosts\": []}", NewFileAccess::Shared));
    EXPECT_EQ(read_file(dir / "victim.txt"), "untouched");
    EXPECT_EQ(read_file(dir / "out.json"), "{\"hosts\": []}");
    EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("out.json", "out.json.tmp",
                                                           "victim.txt"));  // nothing left over
}

TEST(ReplaceFile, KeepsTheModeOfAnExistingFileAndGivesNewOnesTheirAccess) {
    TempDir dir;
    const mode_t old_mask = ::umask(022);
    const std::string vault = (dir / "network_vault.json").string();
    ASSERT_TRUE(replace_file(vault, "[]", NewFileAccess::Personal));
    EXPECT_EQ(mode_of(vault), 0600u);
    ASSERT_TRUE(replace_file((dir / "report.json").string(), "{}", NewFileAccess::Shared));
    EXPECT_EQ(mode_of(dir / "report.json"), 0644u);

    ::chmod(vault.c_str(), 0640);
    ASSERT_TRUE(replace_file(vault, "[1]", NewFileAccess::Personal));
    EXPECT_EQ(mode_of(vault), 0640u);
    ::chmod((dir / "report.json").c_str(), 0600);
    ASSERT_TRUE(replace_file((dir / "report.json").string(), "{}", NewFileAccess::Shared));
    EXPECT_EQ(mode_of(dir / "report.json"), 0600u);  // a report the user made private stays so
    ::umask(old_mask);
}

// The user's own links (a vault kept in a synced folder, a chain of two, one whose file is not
// there yet) are written through; the links stay links.
TEST(ReplaceFile, ALinkTheUserMadeIsWrittenThroughToItsTarget) {
    TempDir dir;
    std::filesystem::create_directory(dir / "synced");
    write_file(dir / "synced" / "vault.json", "[]");
    std::filesystem::create_symlink("synced/vault.json", dir / "network_vault.json");
    std::filesystem::create_symlink(dir / "network_vault.json", dir / "second_link.json");
    std::filesystem::create_symlink("synced/later.json", dir / "dangling.json");
    for (const char* name : {"network_vault.json", "second_link.json", "dangling.json"}) {
        ASSERT_TRUE(replace_file((dir / name).string(), name, NewFileAccess::Personal)) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
        EXPECT_EQ(read_file(dir / name), name);
    }
    EXPECT_EQ(read_file(dir / "synced" / "vault.json"), "second_link.json");
    EXPECT_EQ(read_file(dir / "synced" / "later.json"), "dangling.json");

    std::filesystem::create_symlink("loop_b", dir / "loop_a");
    std::filesystem::create_symlink("loop_a", dir / "loop_b");
    const Status looped = replace_file((dir / "loop_a").string(), "x", NewFileAccess::Shared);
    ASSERT_FALSE(looped);
    EXPECT_THAT(looped.error(), testing::HasSubstr("more than 40 links"));
}

// As root the test can hand the file to another group, as a shared folder's group would be.
TEST(ReplaceFile, KeepsTheGroupOfAnExistingFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "handing a file to another group needs root";
    TempDir dir;
    const std::string shared = (dir / "scan.prom").string();
    write_file(shared, "old");
    ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), 65534), 0);
    ::chmod(shared.c_str(), 0664);
    ASSERT_TRUE(replace_file(shared, "new", NewFileAccess::Shared));
    struct stat st {};
    ASSERT_EQ(::stat(shared.c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A report written in place (CSV, PDF) into a shared folder where someone planted a link.
TEST(OutputFileReplace, APlantedLinkIsNotFollowed) {
    TempDir dir;
    write_file(dir / "victim.txt", "untouched");
    std::filesystem::create_symlink(dir / "victim.txt", dir / "report.csv");
    const auto out = OutputFile::replace((dir / "report.csv").string());
    ASSERT_FALSE(out);
    EXPECT_THAT(out.error(), testing::HasSubstr("is a symbolic link, which is not followed"));
    EXPECT_EQ(read_file(dir / "victim.txt"), "untouched");
}

// The copy of a vault that could not be read is as private as the vault, whatever the
// file-creation mask.
TEST(KeptVaultCopy, HasTheVaultsPermissions) {
    TempDir dir;
    const std::string vault = (dir / "network_vault.json").string();
    write_file(vault, "not json");
    const mode_t old_mask = ::umask(022);
    for (const mode_t mode : {0600u, 0640u}) {
        ::chmod(vault.c_str(), mode);
        const auto copy = keep_bad_vault_copy(vault, std::chrono::system_clock::now());
        ASSERT_TRUE(copy) << copy.error();
        EXPECT_EQ(mode_of(*copy), mode);
    }
    ::umask(old_mask);
}

TEST(ReplaceFile, AFailureSaysWhyAndLeavesTheOldFileAsItWas) {
    TempDir dir;
    const auto missing =
        replace_file((dir / "no" / "out.json").string(), "x", NewFileAccess::Shared);
    ASSERT_FALSE(missing);
    EXPECT_THAT(missing.error(),
                testing::MatchesRegex("cannot create '.*/no/out\\.json\\.tmp-[0-9]+': "
                                      "No such file or directory"));
    // A folder of that name cannot be replaced by a file: the rename fails, nothing is left.
    std::filesystem::create_directories(dir / "taken" / "inside");
    const auto refused = replace_file((dir / "taken").string(), "x", NewFileAccess::Shared);
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error(), testing::StartsWith("cannot replace '"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken" / "inside"));
    EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("taken"));
}

// A disk that takes no more (files may not grow past 16 bytes for a moment): the write fails
// with the system's reason, the old file stays whole and no temporary file is left.
TEST(ReplaceFile, AFullDiskLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string vault = (dir / "network_vault.json").string();
    write_file(vault, "[\"the old vault\"]");
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit tiny = saved;
    tiny.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    const Status written = replace_file(vault, std::string(100, 'x'), NewFileAccess::Personal);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written);
    EXPECT_THAT(written.error(),
                testing::MatchesRegex("cannot write '.*\\.tmp-[0-9]+': File too large"));
    EXPECT_EQ(read_file(vault), "[\"the old vault\"]");
    EXPECT_THAT(names_in(dir.path()), testing::ElementsAre("network_vault.json"));
}

// A writer killed at any moment, also between writing the new text and renaming it over, leaves
// the file whole: the old text or the new one, never a part or a mix. The child replaces the
// file again and again with texts of 4 MB and is killed while it does.
TEST(ReplaceFile, AWriterKilledAtAnyMomentLeavesTheFileWhole) {
    TempDir dir;
    const std::string path = (dir / "network_vault.json").string();
    const std::string a(4 << 20, 'a'), b(4 << 20, 'b');
    ASSERT_TRUE(replace_file(path, a, NewFileAccess::Personal));
    for (int round = 0; round < 5; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0; i < 1000; ++i)
                if (!replace_file(path, i % 2 ? a : b, NewFileAccess::Personal)) ::_exit(1);
            ::_exit(0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 37 * round));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the writer ended before it was killed";
        const std::string text = read_file(path);
        EXPECT_TRUE(text == a || text == b) << "round " << round << ": " << text.size() << " bytes";
        EXPECT_EQ(mode_of(path), 0600u);
    }
}
