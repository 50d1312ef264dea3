#include "startup/browser_tabs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

TEST(BrowserTabs, FifteenLinesTitlesAlignedAndNoTagsShown) {
    const auto lines = browser_tab_lines(edge_all_open_tabs());
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_THAT(lines[0], testing::StartsWith("[ACTIVE] TabId:288242853  Field guide"));
    EXPECT_EQ(lines[3],
              "         TabId:288242848  RFC 826 - An Ethernet Address Resolution Protocol");
    EXPECT_EQ(lines[4], "         URL: https://www.rfc-editor.org/rfc/rfc826");
    EXPECT_EQ(lines[2], std::string(100, '-'));
    for (const auto& line : lines) EXPECT_EQ(line.find("tabmeta"), std::string::npos) << line;
    // The long title is cut to 120 characters; the address line never is.
    const std::string title = strip_tab_tags(edge_all_open_tabs()[0].pageTitle);
    ASSERT_GT(title.size(), 120u);
    EXPECT_EQ(lines[0], "[ACTIVE] TabId:288242853  " + title.substr(0, 120));
    EXPECT_EQ(lines[13],
              "         URL: https://www.iana.org/assignments/service-names-port-numbers/"
              "service-names-port-numbers.xhtml");
}

TEST(BrowserTabs, EveryTagOccurrenceIsRemoved) {
    EXPECT_EQ(strip_tab_tags("<tabmeta>a</tabmeta><tabmeta>b</tabmeta>"), "ab");
    const auto lines =
        browser_tab_lines({{"<tabmeta>é" + std::string(130, 'x') + "</tabmeta>", "u", 1, false}});
    EXPECT_EQ(lines[0], "         TabId:1  é" + std::string(119, 'x'));  // characters, not bytes
}
