#include "core/credential_store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "core/capabilities.h"
#include "common/diagnostic_log.h"
#include "support/temp_dir.h"

using testing::HasSubstr;

namespace {

// A Credential Manager stand-in keyed by target name, able to refuse writes.
class FakeCredentialManager {
  public:
    FakeCredentialManager() : saved_(os_credential_calls()) {
        os_credential_calls() = {
            [this](const std::string& target, const std::string& user, const std::string& blob) {
                if (refuse_writes) throw std::runtime_error("Access is denied.");
                entries[target] = {user, blob};
            },
            [this](const std::string& target) -> std::optional<std::string> {
                const auto it = entries.find(target);
                if (it == entries.end()) return std::nullopt;
                return it->second.second;
            },
            [this](const std::string& target) { return entries.erase(target) > 0; }};
        Capabilities caps;
        caps.has_os_credential_store = true;
        set_capabilities(caps);
    }
    ~FakeCredentialManager() {
        os_credential_calls() = saved_;
        set_capabilities({});
    }
    std::map<std::string, std::pair<std::string, std::string>> entries;  // target -> (user, blob)
    bool refuse_writes = false;

  private:
    OsCredentialCalls saved_;
};

class CredentialLog : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3)); }
    void TearDown() override { diag_log().close(); }
    std::string log() { return read_text(dir / "norvane.log"); }
    TempDir dir;
};

}  // namespace

TEST(CredentialBlob, Utf16LeWithSurrogatePairsAndTheUtf8FallbackForOddBlobs) {
    EXPECT_EQ(credential_blob(""), "");
    EXPECT_EQ(credential_blob("aé"), std::string("a\0\xe9\0", 4));
    EXPECT_EQ(credential_blob("🔑"), std::string("\x3d\xd8\x11\xdd", 4));
    for (const std::string pw : {"", "plain", "pässwörd", "key 🔑 ok", "\\\\srv\\share|user"})
        EXPECT_EQ(decode_credential_blob(credential_blob(pw)), pw);
    EXPECT_EQ(decode_credential_blob("abc"), "abc");  // odd length: UTF-8
    EXPECT_EQ(decode_credential_blob("a\xff"
                                     "bc\xc3\xa9"
                                     "d"),
              "abcéd");  // odd: undecodable bytes dropped
    // An unpaired surrogate is no UTF-16: the bytes are read as UTF-8 instead.
    EXPECT_EQ(decode_credential_blob(std::string("\x00\xd8\x41\x00", 4)), std::string("\0A\0", 3));
    EXPECT_EQ(credential_target_name("Norvane", "smtp:alice"), "Norvane:Norvane:smtp:alice");
    EXPECT_EQ(credential_target_name("Norvane", "\\\\nas\\share|bob"),
              "Norvane:Norvane:\\\\nas\\share|bob");
}

TEST_F(CredentialLog, WithoutAnyStoreNothingIsKeptAndOnlyStoringWarns) {
    set_capabilities({});
    EXPECT_FALSE(store_credential("Norvane", "smtp:alice", "secret"));
    EXPECT_FALSE(store_credential("Norvane", "smtp:alice", "secret"));
    EXPECT_EQ(get_credential("Norvane", "smtp:alice"), std::nullopt);
    EXPECT_FALSE(delete_credential("Norvane", "smtp:alice"));
    const std::string text = log();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_THAT(text, HasSubstr(" WARNING No secure credential backend available.\n"));
    EXPECT_THAT(text, testing::Not(HasSubstr("secret")));
}

TEST_F(CredentialLog, CredentialManagerKeepsUtf16BlobsUnderTheTargetName) {
    FakeCredentialManager manager;
    EXPECT_TRUE(store_credential("Norvane", "smtp:alice", "first"));
    EXPECT_TRUE(store_credential("Norvane", "smtp:alice", "sëcond 🔑"));
    EXPECT_TRUE(store_credential("Norvane", "\\\\nas\\share|alice", ""));
    ASSERT_EQ(manager.entries.size(), 2u);
    EXPECT_EQ(manager.entries.at("Norvane:Norvane:smtp:alice").first, "smtp:alice");
    EXPECT_EQ(get_credential("Norvane", "smtp:alice"), "sëcond 🔑");
    EXPECT_EQ(get_credential("Norvane", "\\\\nas\\share|alice"), "");
    EXPECT_EQ(get_credential("Norvane", "never"), std::nullopt);
    EXPECT_TRUE(delete_credential("Norvane", "smtp:alice"));
    EXPECT_FALSE(delete_credential("Norvane", "smtp:alice"));
    EXPECT_EQ(log(), "");  // failed reads and deletes are silent
}

TEST_F(CredentialLog, RefusedWriteIsLoggedAndNotRetriedElsewhere) {
    FakeCredentialManager manager;
    manager.refuse_writes = true;
    EXPECT_FALSE(store_credential("Norvane", "smtp:alice", "secret"));
    EXPECT_THAT(log(), HasSubstr(" ERROR store_credential failed"));
    EXPECT_THAT(log(), HasSubstr("Access is denied."));
    EXPECT_THAT(log(), testing::Not(HasSubstr("secret")));
    EXPECT_TRUE(manager.entries.empty());
}
