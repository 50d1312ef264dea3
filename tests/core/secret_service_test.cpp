// Runs inside a private D-Bus session with a real, unlocked gnome-keyring (with_keyring.sh).
#include "core/secret_service.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/capabilities.h"
#include "core/credential_store.h"

namespace {
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), pipe)) out += buf.data();
    pclose(pipe);
    return out;
}
}  // namespace

TEST(SecretService, ProbeFindsTheStoreAndLeavesNothingBehind) {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run through with_keyring.sh";
    EXPECT_TRUE(probe_fallback_store());
    EXPECT_EQ(run("secret-tool search --all service Norvane-probe 2>&1"), "");
}

TEST(SecretService, StoreReplaceLookupAndRemoveRoundTrip) {
    const std::string user = "\\\\fileserver\\share|alice";
    secret_service::store("Norvane", user, "first");
    secret_service::store("Norvane", user, "sëcond 🔑");
    EXPECT_EQ(secret_service::lookup("Norvane", user), "sëcond 🔑");
    // Other programs find it under the same attributes.
    EXPECT_EQ(run("secret-tool lookup service Norvane username '" + user + "'"), "sëcond 🔑");
    EXPECT_TRUE(secret_service::remove("Norvane", user));
    EXPECT_EQ(secret_service::lookup("Norvane", user), std::nullopt);
    EXPECT_FALSE(secret_service::remove("Norvane", user));
}

// Run by their own test entries: the session bus pointing at nothing, missing while an X display
// is there to autolaunch one, or a bus that has no Secret Service and can start none.
TEST(SecretServiceAbsent, ProbeFailsQuicklyWithoutASessionBusOrService) {
    if (!std::getenv("NORVANE_TEST_NO_SECRETS")) GTEST_SKIP() << "run by the no-service entries";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe_fallback_store());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(run("pgrep -u $(id -u) -x dbus-daemon -a | grep -c autolaunch"), "0\n");
}

// Run by its own test entry: gnome-keyring runs, but no keyring exists yet and none is unlocked,
// and no prompt can be answered.
TEST(SecretServiceLocked, ProbeFindsTheServiceWithoutCreatingOrUnlockingAKeyring) {
    if (!std::getenv("NORVANE_TEST_LOCKED")) GTEST_SKIP() << "run by the locked-keyring entry";
    const std::filesystem::path keyrings = std::string(std::getenv("XDG_DATA_HOME")) + "/keyrings";
    EXPECT_TRUE(probe_fallback_store());
    std::error_code ec;
    EXPECT_TRUE(!std::filesystem::exists(keyrings, ec) || std::filesystem::is_empty(keyrings, ec))
        << "the probe created a keyring";
    // The prompt comes with the first store, and its failure is the store's, with a reason.
    try {
        secret_service::store("Norvane", "smtp:dave", "pw", 3000);
        ADD_FAILURE() << "stored without an unlocked keyring";
    } catch (const std::exception& e) {
        EXPECT_STRNE(e.what(), "");
    }
}

TEST(SecretService, CredentialStoreFallsBackToIt) {
    Capabilities caps;
    caps.has_fallback_store = true;
    set_capabilities(caps);
    EXPECT_EQ(get_credential("Norvane", "smtp:carol"), std::nullopt);
    EXPECT_FALSE(delete_credential("Norvane", "smtp:carol"));
    EXPECT_TRUE(store_credential("Norvane", "smtp:carol", "one"));
    EXPECT_TRUE(store_credential("Norvane", "smtp:carol", "two 🔑"));
    EXPECT_TRUE(store_credential("Norvane", "\\\\nas\\share|carol", "share-pw"));
    EXPECT_EQ(get_credential("Norvane", "smtp:carol"), "two 🔑");
    EXPECT_EQ(get_credential("Norvane", "\\\\nas\\share|carol"), "share-pw");
    EXPECT_TRUE(delete_credential("Norvane", "smtp:carol"));
    EXPECT_EQ(get_credential("Norvane", "smtp:carol"), std::nullopt);
    EXPECT_TRUE(delete_credential("Norvane", "\\\\nas\\share|carol"));
    set_capabilities({});
}
