#include "console/target_history.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json_writer.h"
#include "support/temp_dir.h"

using testing::ElementsAre;

TEST(TargetHistoryFile, UnusableFilesGiveTheDefaultTarget) {
    TempDir dir;
    const std::string path = (dir / "target_history.json").string();
    EXPECT_THAT(load_history_file(path), ElementsAre("www.wikipedia.org"));
    for (const std::string content :
         {"{\"a\": 1}", "\"just a string\"", "[\"unclosed\"", "", "\xff\xfe"}) {
        write_file(path, content);
        EXPECT_THAT(load_history_file(path), ElementsAre("www.wikipedia.org")) << content;
    }
}

TEST(TargetHistoryFile, LoadsEveryEntryAndSkipsNonStrings) {
    TempDir dir;
    const std::string path = (dir / "target_history.json").string();
    std::vector<std::string> fifteen;
    for (int i = 0; i < 15; ++i) fifteen.push_back("host" + std::to_string(i));
    ASSERT_TRUE(save_history_file(path, fifteen));
    EXPECT_EQ(load_history_file(path).size(), 15u);
    write_file(path, "[\"a\", 5, null, \"b\"]");
    EXPECT_THAT(load_history_file(path), ElementsAre("a", "b"));
    write_file(path, "[]");
    EXPECT_TRUE(load_history_file(path).empty());
}

TEST(TargetHistory, NewTargetsGoFirstKnownOnesKeepTheirPlaceAndTenAreKept) {
    std::vector<std::string> h{"www.wikipedia.org"};
    EXPECT_FALSE(add_to_history(h, "www.wikipedia.org"));
    EXPECT_FALSE(add_to_history(h, ""));
    EXPECT_TRUE(add_to_history(h, "Router"));
    EXPECT_TRUE(add_to_history(h, "router"));  // case matters
    EXPECT_FALSE(add_to_history(h, "www.wikipedia.org"));
    EXPECT_THAT(h, ElementsAre("router", "Router", "www.wikipedia.org"));
    for (int i = 0; i < 8; ++i) {
        std::string name = "h";  // appended, not "h" + ...: GCC 12 warns falsely on that
        add_to_history(h, name += std::to_string(i));
    }
    ASSERT_EQ(h.size(), 10u);
    EXPECT_EQ(h.back(), "Router");
    add_to_history(h, "eleventh");
    EXPECT_EQ(h.size(), 10u);
    EXPECT_EQ(h.front(), "eleventh");
    EXPECT_EQ(h.back(), "router");

    std::vector<std::string> fifteen(15, "x");
    for (int i = 0; i < 15; ++i) fifteen[i] = "host" + std::to_string(i);
    add_to_history(fifteen, "new");
    EXPECT_EQ(fifteen.size(), 10u);
}

TEST(TargetHistoryFile, WrittenAsOneLineWithAsciiEscapes) {
    TempDir dir;
    const std::string path = (dir / "target_history.json").string();
    ASSERT_TRUE(save_history_file(path, {"srv-é", "\"q\"\\", "🛜", "10.0.0.1"}));
    EXPECT_EQ(read_file(path), R"(["srv-\u00e9", "\"q\"\\", "\ud83d\udedc", "10.0.0.1"])");
    EXPECT_THAT(load_history_file(path), ElementsAre("srv-é", "\"q\"\\", "🛜", "10.0.0.1"));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST(TargetHistoryFile, WriteFailureGivesTheReasonAndLeavesNoTemporaryFile) {
    TempDir dir;
    const auto path = dir / "target_history.json";
    std::filesystem::create_directory(path);  // a folder in the way
    const Status saved = save_history_file(path.string(), {"a"});
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error(), testing::StartsWith("cannot replace '" + path.string() + "': "));
    EXPECT_FALSE(std::filesystem::exists(dir / "target_history.json.tmp"));
}

TEST(JsonWriter, ControlCharactersAndDelAreWrittenLikeEveryJsonReaderExpects) {
    EXPECT_EQ(json_quote(std::string("a\tb\nc\x01\x7f", 7)), "\"a\\tb\\nc\\u0001\x7f\"");
    EXPECT_EQ(json_string_array({}), "[]");
}
