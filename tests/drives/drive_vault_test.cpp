/*
 * Exercises the vault of drive profiles from three sides: the exact JSON text, the save and load
 * round trip, and what loading makes of damaged files. The plain tests call the formatting
 * functions directly, while the fixture tests work on a real file in a temporary directory and
 * read the diagnostic log next to it. A load hands back the profiles together with a flag saying
 * that the file should be copied aside before a save replaces it. Log counts build up within a
 * test, so the order of the loads matters.
 */
#include "drives/drive_vault.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/diagnostic_log.h"
#include "support/temp_dir.h"

using testing::HasSubstr;

namespace {

// Leaves the last member value-initialised; a test that needs a password sets it afterwards.
DriveProfile profile(std::optional<std::string> letter, std::optional<std::string> path,
                     std::optional<std::string> user) {
    return DriveProfile{std::move(letter), std::move(path), std::move(user), {}};
}

// Compares in order and leaves the password out, because a loaded profile cannot have the one its
// original held.
bool same(const std::vector<DriveProfile>& a, const std::vector<DriveProfile>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].letter != b[i].letter || a[i].path != b[i].path || a[i].user != b[i].user)
            return false;
    return true;
}

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    // The search resumes one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The log is opened inside the test's own directory and closed in TearDown, which runs before the
// member `dir` is destroyed.
class VaultFile : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3)); }
    void TearDown() override { diag_log().close(); }
    std::string log() const { return read_text(dir / "norvane.log"); }
    std::string vault() const { return (dir / "network_vault.json").string(); }
    TempDir dir;
};

}  // namespace

TEST(VaultJson, IsTheAgreedLayoutByteForByte) {
    EXPECT_EQ(vault_json({}, "\n"), "[]");
    EXPECT_EQ(vault_json({profile("Z", "\\\\Server\\Path", "zoë")}, "\n"),
              "[\n"
              "    {\n"
              "        \"letter\": \"Z\",\n"
              "        \"path\": \"\\\\\\\\Server\\\\Path\",\n"
              "        \"user\": \"zo\\u00eb\"\n"
              "    }\n"
              "]");
    // A missing path is written as null but an empty user as "", so the two stay distinct. The
    // symbol lies beyond U+FFFF and takes a surrogate pair: U+1F6DC becomes d83d, dedc.
    EXPECT_EQ(
        vault_json({profile("Y", std::nullopt, ""), profile("X", "\\\\s\\🛜", "\"q\"")}, "\r\n"),
        "[\r\n"
        "    {\r\n"
        "        \"letter\": \"Y\",\r\n"
        "        \"path\": null,\r\n"
        "        \"user\": \"\"\r\n"
        "    },\r\n"
        "    {\r\n"
        "        \"letter\": \"X\",\r\n"
        "        \"path\": \"\\\\\\\\s\\\\\\ud83d\\udedc\",\r\n"
        "        \"user\": \"\\\"q\\\"\"\r\n"
        "    }\r\n"
        "]");
}

TEST(VaultJson, PasswordKeysNameMissingFieldsNone) {
    EXPECT_EQ(credential_key(profile("Z", "\\\\srv\\share", "bob")), "\\\\srv\\share|bob");
    // An empty user leaves nothing after the bar, whereas a missing one gives the word None.
    EXPECT_EQ(credential_key(profile("Z", "\\\\srv\\share", "")), "\\\\srv\\share|");
    EXPECT_EQ(credential_key(profile("Z", std::nullopt, std::nullopt)), "None|None");
}

TEST_F(VaultFile, WhatIsSavedReadsBackUnchangedAndHoldsNoPassword) {
    std::vector<DriveProfile> profiles{profile("Z", "\\\\Server\\Path", "zoë"),
                                       profile("Y", std::nullopt, ""),
                                       profile(" ", "\\\\s\\🛜", std::nullopt)};
    profiles[0].pass = "secret-pass";
    ASSERT_TRUE(save_vault_file(vault(), profiles));
    EXPECT_EQ(read_file(vault()), vault_json(profiles));
    EXPECT_EQ(read_file(vault()).find("secret-pass"), std::string::npos);
    const VaultLoad back = load_vault_file(vault());
    EXPECT_TRUE(same(back.profiles, profiles));
    EXPECT_FALSE(back.keep_before_saving);
    EXPECT_EQ(log(), "");
    // Saving an empty list replaces the earlier content instead of leaving the old profiles in
    // place.
    ASSERT_TRUE(save_vault_file(vault(), {}));
    EXPECT_EQ(read_file(vault()), "[]");
}

TEST_F(VaultFile, FilesThatGiveNoVaultLoadEmptyAndOnlyReadFailuresAreLogged) {
    const VaultLoad missing = load_vault_file(vault());
    EXPECT_TRUE(missing.profiles.empty());
    EXPECT_FALSE(missing.keep_before_saving);

    // This is valid JSON, but its top level is an object and not a list. It counts as content
    // worth keeping, yet not as a read failure, so the log stays empty.
    write_file(vault(), R"({"letter": "Z", "path": "\\\\s\\p", "user": "u"})");
    const VaultLoad object = load_vault_file(vault());
    EXPECT_TRUE(object.profiles.empty());
    EXPECT_TRUE(object.keep_before_saving);
    EXPECT_EQ(log(), "");

    // The list after the mark would be valid on its own; the three leading bytes alone make the
    // load fail.
    write_file(vault(), "\xEF\xBB\xBF[]");
    const VaultLoad bom = load_vault_file(vault());
    EXPECT_TRUE(bom.profiles.empty());
    EXPECT_TRUE(bom.keep_before_saving);
    write_file(vault(), "[{\"letter\": ");
    EXPECT_TRUE(load_vault_file(vault()).keep_before_saving);
    // Two records by now: the byte-order mark and the truncated text. The newline in the pattern
    // pins the end of the record's first line.
    EXPECT_EQ(count_of(log(), " ERROR load_config failed\n"), 2);
    EXPECT_THAT(log(), HasSubstr("begins with a byte-order mark"));

    // Unreadable: the record carries the system's reason.
    std::filesystem::remove(vault());
    // A directory under the file's name makes reading fail even for root, whom file permissions
    // would not stop.
    std::filesystem::create_directory(vault());
    EXPECT_TRUE(load_vault_file(vault()).keep_before_saving);
    EXPECT_EQ(count_of(log(), " ERROR load_config failed\n"), 3);
    EXPECT_THAT(log(), HasSubstr("'" + vault() + "': "));  // "Is a directory" here
}

TEST_F(VaultFile, ElementsThatAreNoProfilesAreSkippedEachWithARecord) {
    write_file(vault(),
               R"([1, {"letter": "Z", "path": 5}, {"letter": "Y", "path": "p", "user": null},
                           "text", {"path": "q", "extra": true}])");
    const VaultLoad load = load_vault_file(vault());
    // A null user and an absent one both load as no value, and the unknown member "extra" does not
    // disqualify its element.
    EXPECT_TRUE(same(load.profiles,
                     {profile("Y", "p", std::nullopt), profile(std::nullopt, "q", std::nullopt)}));
    EXPECT_TRUE(load.keep_before_saving);  // the next save would drop the skipped ones
    // Of five elements, the number, the object with a numeric path and the bare text are skipped.
    // Records count from 1, so that object is element 2.
    EXPECT_EQ(count_of(log(), " ERROR load_config skipped an element\n"), 3);
    EXPECT_THAT(log(), HasSubstr("element 2 is not an object with text members"));
}

// A file nested far deeper than any vault loads as no profiles, to be kept aside before the
// next save, and the record says what the element was without writing it out again.
TEST_F(VaultFile, ANestedFileLoadsEmptyWithoutWritingItOutAgain) {
    // Element 1 is a list nested 300000 deep, which code recursing once per level could answer by
    // exhausting the stack. The object behind it shows that loading carries on afterwards.
    write_file(vault(), "[" + std::string(300000, '[') + std::string(300000, ']') +
                            R"(, {"letter": 7, "path": "p"}])");
    const VaultLoad load = load_vault_file(vault());
    EXPECT_TRUE(load.profiles.empty());
    EXPECT_TRUE(load.keep_before_saving);
    EXPECT_THAT(log(), HasSubstr("element 1 is not an object with text members: a list"));
    EXPECT_THAT(log(), HasSubstr("element 2 is not an object with text members: an object of "
                                 "letter (number), path (string)"));
}

TEST_F(VaultFile, ABadFileIsCopiedAsideUnderADistinctName) {
    write_file(vault(), "not json");
    // Both copies get the same time, which forces a name clash; the second must then take the
    // suffix _2 and leave the first copy intact.
    const auto now = std::chrono::system_clock::now();
    const auto first = keep_bad_vault_copy(vault(), now);
    const auto second = keep_bad_vault_copy(vault(), now);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(second) << second.error();
    EXPECT_THAT(*first, testing::StartsWith(vault() + ".bad-"));
    EXPECT_THAT(*second, testing::EndsWith("_2"));
    EXPECT_EQ(read_file(*first), "not json");
    EXPECT_EQ(read_file(*second), "not json");
}
