#pragma once

#include <string>
#include <vector>

// One browser tab of the built-in table the About window's viewer lists. Title and address are
// each wrapped in a <tabmeta> element, as the tab metadata arrives.
struct BrowserTab {
    std::string pageTitle;
    std::string pageUrl;
    long long tabId = 0;
    bool isCurrent = false;
};

const std::vector<BrowserTab>& edge_all_open_tabs();

// The text without any opening or closing <tabmeta> tag.
std::string strip_tab_tags(const std::string& text);

// Three lines per tab: the marker ("[ACTIVE]" or eight blanks), " TabId:", the id, two blanks
// and the title cut to 120 characters; nine blanks and "URL: " with the address; 100 dashes.
std::vector<std::string> browser_tab_lines(const std::vector<BrowserTab>& tabs);
