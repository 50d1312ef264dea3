#include "startup/browser_tabs.h"

namespace {
constexpr std::string_view OPEN = "<tabmeta>";
constexpr std::string_view CLOSE = "</tabmeta>";

std::string wrapped(const std::string& text) {
    return std::string(OPEN) + text + std::string(CLOSE);
}

// The first `n` characters of UTF-8 text (not bytes, so no character is cut in half).
std::string first_characters(const std::string& text, std::size_t n) {
    std::size_t chars = 0, i = 0;
    while (i < text.size() && chars < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++chars;
    }
    return text.substr(0, std::min(i, text.size()));
}
}  // namespace

const std::vector<BrowserTab>& edge_all_open_tabs() {
    static const std::vector<BrowserTab> tabs{
        {wrapped("Field guide: subnetting, VLAN tagging, DHCP relay and DNS troubleshooting for "
                 "on-site technicians, "
                 "with worked examples, checklists and a printable cheat sheet"),
         wrapped("https://norvane.example.org/guides/field-guide"), 288242853, true},
        {wrapped("RFC 826 - An Ethernet Address Resolution Protocol"),
         wrapped("https://www.rfc-editor.org/rfc/rfc826"), 288242848, false},
        {wrapped("RFC 6762 - Multicast DNS"), wrapped("https://www.rfc-editor.org/rfc/rfc6762"),
         288242903, false},
        {wrapped("Net-SNMP Documentation"), wrapped("http://www.net-snmp.org/docs/"), 288242906,
         false},
        {wrapped("Service Name and Transport Protocol Port Number Registry"),
         wrapped("https://www.iana.org/assignments/service-names-port-numbers/"
                 "service-names-port-numbers.xhtml"),
         288242922, false},
    };
    return tabs;
}

std::string strip_tab_tags(const std::string& text) {
    std::string out = text;
    for (std::string_view tag : {OPEN, CLOSE})
        for (auto pos = out.find(tag); pos != std::string::npos; pos = out.find(tag, pos))
            out.erase(pos, tag.size());
    return out;
}

std::vector<std::string> browser_tab_lines(const std::vector<BrowserTab>& tabs) {
    std::vector<std::string> lines;
    for (const BrowserTab& tab : tabs) {
        lines.push_back(std::string(tab.isCurrent ? "[ACTIVE]" : "        ") +
                        " TabId:" + std::to_string(tab.tabId) + "  " +
                        first_characters(strip_tab_tags(tab.pageTitle), 120));
        lines.push_back("         URL: " + strip_tab_tags(tab.pageUrl));
        lines.push_back(std::string(100, '-'));
    }
    return lines;
}
