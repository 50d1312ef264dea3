// The Credential Manager for real (Wine keeps it in its registry).
#include <windows.h>

#include <wincred.h>  // builds on windows.h

#include <gtest/gtest.h>

#include "common/text.h"
#include "core/capabilities.h"
#include "core/credential_store.h"

namespace {

class CredentialManager : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_os_credential_store = probe_os_credential_store();
        ASSERT_TRUE(caps.has_os_credential_store);
        set_capabilities(caps);
    }
    void TearDown() override { set_capabilities({}); }
};

TEST_F(CredentialManager, StoresReadsOverwritesAndDeletesAGenericCredential) {
    const std::string user = "\\\\srv-ö\\share|zoë";
    const std::string password = "pässwörd 🛜 \"q\" \\";
    ASSERT_TRUE(store_credential("Norvane", user, password));
    EXPECT_EQ(get_credential("Norvane", user), password);

    // As Windows holds it: the target and user names, and the password as UTF-16LE.
    PCREDENTIALW raw = nullptr;
    ASSERT_TRUE(
        CredReadW(widen_utf8("Norvane:Norvane:" + user).c_str(), CRED_TYPE_GENERIC, 0, &raw));
    EXPECT_EQ(narrow_utf16(raw->UserName), user);
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(raw->CredentialBlob), raw->CredentialBlobSize),
        credential_blob(password));
    EXPECT_EQ(raw->CredentialBlobSize, widen_utf8(password).size() * 2);
    CredFree(raw);

    ASSERT_TRUE(store_credential("Norvane", user, "second"));
    EXPECT_EQ(get_credential("Norvane", user), "second");
    EXPECT_TRUE(delete_credential("Norvane", user));
    EXPECT_EQ(get_credential("Norvane", user), std::nullopt);
    EXPECT_FALSE(delete_credential("Norvane", user));
}

}  // namespace
