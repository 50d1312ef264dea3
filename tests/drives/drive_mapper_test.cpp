#include "drives/drive_mapper.h"

#include <gtest/gtest.h>

#include <map>

namespace {

DriveProfile profile(std::string pass) {
    return DriveProfile{"Z", "\\\\srv\\share", "bob", std::move(pass)};
}

}  // namespace

TEST(DriveMapper, TheStoredPasswordComesFirstThenTheProfilesOwnThenNone) {
    std::vector<std::string> asked;
    const auto store = [&](std::map<std::string, std::string> held) -> PasswordLookup {
        return [&asked, held](const std::string& key) -> std::optional<std::string> {
            asked.push_back(key);
            auto it = held.find(key);
            return it == held.end() ? std::nullopt : std::optional(it->second);
        };
    };
    const struct {
        std::map<std::string, std::string> stored;
        std::string own, expected;
    } cases[] = {
        {{{"\\\\srv\\share|bob", "stored"}}, "typed", "stored"},
        {{{"\\\\srv\\share|bob", ""}}, "typed", "typed"},  // an empty stored text counts as none
        {{}, "typed", "typed"},
        {{}, "", ""},
        {{{"\\\\srv\\share|alice", "other"}}, "", ""},  // another user's password is not used
    };
    for (const auto& c : cases) {
        asked.clear();
        EXPECT_EQ(mapping_password(profile(c.own), store(c.stored)), c.expected);
        EXPECT_EQ(asked, std::vector<std::string>{"\\\\srv\\share|bob"});
    }
}

TEST(DriveMapper, LinesAndTheRunValueReadAsAgreed) {
    EXPECT_EQ(live_connection_line({"Z:\\", "\\\\Server\\Path", ""}),
              "\u2022 Z:\\ -> \\\\Server\\Path");
    EXPECT_EQ(
        live_connection_line({"Z:", "\\\\srv\\share", "/run/user/1000/gvfs/smb-share:server=srv"}),
        "\u2022 Z: -> \\\\srv\\share (at /run/user/1000/gvfs/smb-share:server=srv)");
    EXPECT_EQ(live_connection_line({"", "\\\\srv\\other", ""}), "\u2022 \\\\srv\\other");
    // The folder is quoted so that the command line gives it back unchanged, a trailing
    // backslash included.
    EXPECT_EQ(startup_command("C:\\Program Files\\Norvane\\norvane.exe", "D:\\Net Tools\\"),
              "\"C:\\Program Files\\Norvane\\norvane.exe\" --autostart --folder \"D:\\Net "
              "Tools\\\\\"");
    EXPECT_EQ(startup_command("C:\\N\\norvane.exe", "C:\\Users\\ana"),
              "\"C:\\N\\norvane.exe\" --autostart --folder C:\\Users\\ana");
    EXPECT_EQ(startup_folder({"--autostart", "--folder", "C:\\Users\\ana"}), "C:\\Users\\ana");
    EXPECT_EQ(startup_folder({"--autostart"}), std::nullopt);
    EXPECT_EQ(startup_folder({"--folder"}), std::nullopt);
}

TEST(DriveMapper, SharesAreTheSameWhateverTheCaseOrTrailingBackslashes) {
    EXPECT_TRUE(same_share("\\\\FS01\\Projects", "\\\\fs01\\projects\\"));
    EXPECT_FALSE(same_share("\\\\fs01\\projects", "\\\\fs01\\project"));
    EXPECT_FALSE(same_share("\\\\fs01\\a", "\\\\fs02\\a"));
    // A folder inside a share is that share's.
    EXPECT_TRUE(same_share("\\\\fs01\\projects\\2026\\", "\\\\FS01\\Projects"));
    EXPECT_FALSE(same_share("\\\\fs01\\projects\\2026", "\\\\fs01\\other\\2026"));
}

// Where shares carry profile letters (Linux), a letter is refused as Windows refuses it.
TEST(DriveMapper, LettersAreRefusedInWindowsWords) {
    const auto profile = [](const char* letter, const char* path) {
        DriveProfile p;
        if (letter) p.letter = letter;
        p.path = path;
        return p;
    };
    const std::vector<DriveProfile> vault = {profile("Y", "\\\\fs01\\share\\dir"),
                                             profile("Z", "\\\\fs01\\other")};
    const std::vector<std::string> connected = {"\\\\fs01\\share"};
    const struct {
        const char* letter;
        const char* path;
        const char* refusal;  // null: taken
    } cases[] = {
        {"Y", "\\\\fs01\\third", "The local device name is already in use. (error 85)"},
        {"Y", "\\\\fs01\\share\\dir", nullptr},  // its own share, mounted already
        {"Y", "\\\\FS01\\share", nullptr},
        {"Z", "\\\\fs01\\third", nullptr},  // Z's share is not mounted
        {"1", "\\\\fs01\\third", "The specified device name is invalid. (error 1200)"},
        {"YZ", "\\\\fs01\\third", "The specified device name is invalid. (error 1200)"},
        {"", "\\\\fs01\\third", "The specified device name is invalid. (error 1200)"},
        {nullptr, "\\\\fs01\\third", "The specified device name is invalid. (error 1200)"},
        {"\xc3\x84", "\\\\fs01\\third", "The specified device name is invalid. (error 1200)"},
    };
    for (const auto& c : cases) {
        const Status refused = letter_refusal(profile(c.letter, c.path), connected, vault);
        EXPECT_EQ(refused.error(), c.refusal ? c.refusal : "") << (c.letter ? c.letter : "none");
    }
}

// The Exec line as desktop environments read it: quoted arguments, their ", `, $ and
// \ escaped, then every backslash doubled again; % doubled.
TEST(DriveMapper, TheAutostartEntryQuotesWhatItsExecLineMust) {
    const auto entry = autostart_entry("Norvane", "/opt/Net Tools/norvane",
                                       "/home/zo\u00eb/a \"b\" $c `d` \\e 5%");
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry,
              "[Desktop Entry]\nType=Application\nName=Norvane\n"
              "Comment=Maps the saved network shares at logon\n"
              "Exec=\"/opt/Net Tools/norvane\" --autostart --folder "
              "\"/home/zo\u00eb/a \\\\\"b\\\\\" \\\\$c \\\\`d\\\\` \\\\\\\\e 5%%\"\n"
              "Icon=norvane\nTerminal=false\n");
    EXPECT_EQ(autostart_entry("Norvane", "/opt/norvane", "/home/a\nb"), std::nullopt);
    EXPECT_EQ(autostart_entry("Norvane", "/opt/norvane", "/home/\xff"), std::nullopt);
}
