// SMB shares through GIO and GVfs against a real Samba server on 127.0.0.1 and the session's
// gvfsd, in a network namespace and a D-Bus session of the test's own (drives.gvfs_samba).
#include <gio/gio.h>

#include <gmock/gmock.h>

#include <cstdlib>
#include <thread>

#include "drives/gvfs_shares.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;
using testing::HasSubstr;

namespace {

// Maps an unset variable to "", since building a std::string from a null pointer is undefined.
// Unset and empty therefore look the same to callers.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

class GvfsShares : public testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the tests that need the server do
        // not fail where the script has not set it up.
        if (env("NORVANE_TEST_SMB_FOLDER").empty()) GTEST_SKIP() << "needs with_samba.sh";
    }
    void TearDown() override {
        // Goes by the list of mounts and not by `uri`, so a test that stopped halfway leaves no
        // share to the next one, which may expect exactly one mount or none. Results are dropped
        // so that one failed unmount does not hold up the rest.
        if (auto mounted = gvfs_shares::mounted_shares())
            for (const auto& share : *mounted) (void)gvfs_shares::unmount(share.uri, 10s);
    }
    const std::string uri = "smb://127.0.0.1/share";
    const std::string folder = env("NORVANE_TEST_SMB_FOLDER");
    const std::string user = env("NORVANE_TEST_SMB_USER");
    const std::string password = env("NORVANE_TEST_SMB_PASSWORD");
};

// Writes `text` as the file `uri` through GIO (GVfs's own path; no FUSE needed).
bool write_through_gio(const std::string& file_uri, const std::string& text) {
    // Creating the GFile does no I/O and cannot fail; the reference belongs to this function and
    // is released at the end.
    GFile* file = g_file_new_for_uri(file_uri.c_str());
    GError* error = nullptr;
    const gboolean ok = g_file_replace_contents(file, text.data(), text.size(), nullptr, FALSE,
                                                G_FILE_CREATE_NONE, nullptr, nullptr, &error);
    // GIO sets the error exactly when the call fails. ADD_FAILURE does not return, so both the
    // error and the file are still freed.
    if (error) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    g_object_unref(file);
    return ok;
}

}  // namespace

TEST(GvfsSharesUri, UncPathsBecomeSmbUris) {
    // A path needs the two leading backslashes, a server and a share to give a URI. A trailing
    // backslash is dropped and special characters are percent-encoded: `c$` becomes `c%24`.
    const struct {
        const char* unc;
        std::optional<std::string> uri;
    } cases[] = {
        {R"(\\fs01\share)", "smb://fs01/share"},
        {R"(\\fs01.example.net\Team Data\2026)", "smb://fs01.example.net/Team%20Data/2026"},
        {R"(\\192.0.2.7\c$\)", "smb://192.0.2.7/c%24"},
        {R"(\\fs01)", std::nullopt},
        {R"(\\)", std::nullopt},
        {R"(C:\share)", std::nullopt},
        {"smb://fs01/share", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(gvfs_shares::smb_uri(c.unc), c.uri) << c.unc;

    // The way back drops a trailing slash and a user name before the host, and decodes the
    // escapes, so %40 inside a folder name becomes @.
    EXPECT_EQ(gvfs_shares::unc_path("smb://fs01.example.net/Team%20Data/2026/"),
              R"(\\fs01.example.net\Team Data\2026)");
    EXPECT_EQ(gvfs_shares::unc_path("smb://tech@127.0.0.1/share/"), R"(\\127.0.0.1\share)");
    EXPECT_EQ(gvfs_shares::unc_path("smb://fs01/a%40b"), R"(\\fs01\a@b)");
}

TEST_F(GvfsShares, ASharesMountIsListedTakesAFileAndGoesAgain) {
    ASSERT_TRUE(gvfs_shares::available()) << gvfs_shares::available().error();
    const Status mounted = gvfs_shares::mount(uri, user, password, 20s);
    ASSERT_TRUE(mounted) << mounted.error();
    EXPECT_TRUE(gvfs_shares::mount(uri, user, password, 20s));  // already there: done

    const auto listed = gvfs_shares::mounted_shares();
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    // The listing ends the URI with a slash although the mount was asked for without one; unmount
    // below still finds it by the shorter form.
    EXPECT_EQ((*listed)[0].uri, "smb://127.0.0.1/share/");
    EXPECT_THAT((*listed)[0].name, HasSubstr("share"));

    ASSERT_TRUE(write_through_gio(uri + "/report.txt", "from the technician\n"));
    // The file went in through GVfs and is read here from the server's own folder on disk, which
    // shows that the write reached the server.
    EXPECT_EQ(read_file(std::filesystem::path(folder) / "report.txt"), "from the technician\n");

    const Status gone = gvfs_shares::unmount(uri, 10s);
    ASSERT_TRUE(gone) << gone.error();
    const auto after = gvfs_shares::mounted_shares();
    ASSERT_TRUE(after) << after.error();
    EXPECT_TRUE(after->empty());
}

// The server's own name is the domain of its local users.
TEST_F(GvfsShares, AUserNamedWithItsDomainLogsIn) {
    const Status mounted = gvfs_shares::mount(uri, "NORVANETEST\\" + user, password, 20s);
    ASSERT_TRUE(mounted) << mounted.error();
    // Uses a different share because the first is still mounted, and mounting a share that is
    // already there counts as done.
    const Status refused = gvfs_shares::mount("smb://127.0.0.1/other", "NORVANETEST\\" + user,
                                              "not the password", 20s);
    EXPECT_EQ(refused.error(), "the server refused the user name or the password");
}

TEST_F(GvfsShares, AWrongPasswordIsRefusedWithoutAskingAnyone) {
    const auto started = std::chrono::steady_clock::now();
    const Status refused = gvfs_shares::mount(uri, user, "not the password", 20s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the server refused the user name or the password");
    // Staying well below the 20 s limit shows that the failure is the server's answer and not a
    // timeout, nor a wait for someone to type a password.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    const auto listed = gvfs_shares::mounted_shares();
    ASSERT_TRUE(listed);
    EXPECT_TRUE(listed->empty());
}

TEST_F(GvfsShares, AShareThatDoesNotExistSaysSoInGvfssWords) {
    const Status missing = gvfs_shares::mount("smb://127.0.0.1/nothing-here", user, password, 20s);
    ASSERT_FALSE(missing);
    // The text comes from GVfs, so the test asks only that there is one and does not fix its
    // wording.
    EXPECT_FALSE(missing.error().empty());
}
