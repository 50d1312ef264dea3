#include "common/ip_address.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "common/text.h"

namespace {

bool parse_octet(std::string_view part, unsigned& value) {
    if (part.empty() || part.size() > 3 || !all_digits(part) || (part.size() > 1 && part[0] == '0'))
        return false;
    value = static_cast<unsigned>(std::stoul(std::string(part)));
    return value <= 255;
}

using Ipv6 = std::array<std::uint16_t, 8>;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parse_hex_group(std::string_view g, std::uint16_t& out) {
    if (g.empty() || g.size() > 4) return false;
    unsigned v = 0;
    for (char c : g) {
        const int h = hex_value(c);
        if (h < 0) return false;
        v = v * 16 + static_cast<unsigned>(h);
    }
    out = static_cast<std::uint16_t>(v);
    return true;
}

// Groups separated by ':', at most one "::", an IPv4 tail allowed in the last two groups.
bool parse_ipv6(std::string_view text, Ipv6& out) {
    out.fill(0);
    const auto gap = text.find("::");
    if (gap != std::string_view::npos && text.find("::", gap + 1) != std::string_view::npos)
        return false;
    auto split = [](std::string_view s, std::vector<std::string_view>& parts) {
        parts.clear();
        if (s.empty()) return true;
        std::size_t start = 0;
        while (true) {
            const auto colon = s.find(':', start);
            parts.push_back(s.substr(
                start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
            if (colon == std::string_view::npos) break;
            start = colon + 1;
        }
        return true;
    };
    std::vector<std::string_view> head, tail;
    split(gap == std::string_view::npos ? text : text.substr(0, gap), head);
    if (gap != std::string_view::npos) split(text.substr(gap + 2), tail);
    std::vector<std::uint16_t> groups_head, groups_tail;
    auto convert = [](const std::vector<std::string_view>& parts,
                      std::vector<std::uint16_t>& groups, bool last) {
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (last && i + 1 == parts.size() && parts[i].find('.') != std::string_view::npos) {
                unsigned v4 = 0;
                if (!parse_ipv4(parts[i], v4)) return false;
                groups.push_back(static_cast<std::uint16_t>(v4 >> 16));
                groups.push_back(static_cast<std::uint16_t>(v4 & 0xFFFF));
                continue;
            }
            std::uint16_t g = 0;
            if (!parse_hex_group(parts[i], g)) return false;
            groups.push_back(g);
        }
        return true;
    };
    if (gap == std::string_view::npos) {
        if (!convert(head, groups_head, true) || groups_head.size() != 8) return false;
    } else {
        if (!convert(head, groups_head, tail.empty()) || !convert(tail, groups_tail, true))
            return false;
        if (groups_head.size() + groups_tail.size() > 7) return false;
    }
    for (std::size_t i = 0; i < groups_head.size(); ++i) out[i] = groups_head[i];
    for (std::size_t i = 0; i < groups_tail.size(); ++i)
        out[8 - groups_tail.size() + i] = groups_tail[i];
    return true;
}

// RFC 5952: lower-case hex, no leading zeros, the longest run (two or more) of zero groups
// as "::", the first such run on a tie.
std::string ipv6_text(const Ipv6& g) {
    int best = -1, best_len = 0;
    for (int i = 0; i < 8;) {
        if (g[static_cast<std::size_t>(i)] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && g[static_cast<std::size_t>(j)] == 0) ++j;
        if (j - i > best_len) best = i, best_len = j - i;
        i = j;
    }
    if (best_len < 2) best = -1;
    std::string out;
    char buf[8];
    for (int i = 0; i < 8; ++i) {
        if (i == best) {
            out += "::";
            i += best_len - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        std::snprintf(buf, sizeof buf, "%x", g[static_cast<std::size_t>(i)]);
        out += buf;
    }
    return out;
}

}  // namespace

bool parse_ipv4(std::string_view text, unsigned& value) {
    unsigned result = 0;
    std::size_t start = 0;
    for (int i = 0; i < 4; ++i) {
        const auto dot = text.find('.', start);
        if ((i < 3) != (dot != std::string_view::npos)) return false;
        unsigned octet = 0;
        if (!parse_octet(text.substr(start, i < 3 ? dot - start : std::string_view::npos), octet))
            return false;
        result = (result << 8) | octet;
        start = dot + 1;
    }
    value = result;
    return true;
}

std::string ipv4_text(unsigned v) {
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 0xFF) + "." +
           std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

bool parse_ipv6_address(std::string_view text, Ipv6Bytes& value) {
    Ipv6 groups{};
    if (!parse_ipv6(text, groups)) return false;
    for (std::size_t i = 0; i < 8; ++i) {
        value[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        value[2 * i + 1] = static_cast<std::uint8_t>(groups[i] & 0xFF);
    }
    return true;
}

std::string ipv6_address_text(const Ipv6Bytes& value) {
    Ipv6 groups{};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = static_cast<std::uint16_t>(value[2 * i] << 8 | value[2 * i + 1]);
    return ipv6_text(groups);
}

std::string network_text(const Ipv4Network& n) {
    return ipv4_text(n.address) + "/" + std::to_string(n.prefix);
}

std::string network_text(const Ipv6Network& n) {
    return ipv6_address_text(n.address) + "/" + std::to_string(n.prefix);
}

std::optional<Ipv6Network> parse_ipv6_network(const std::string& text) {
    const auto slash = text.find('/');
    Ipv6Network network;
    if (!parse_ipv6_address(text.substr(0, slash), network.address)) return std::nullopt;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        const std::optional<int> p = whole_number(digits);
        if (!p || *p < 0 || *p > 128 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        network.prefix = *p;
    }
    return network;
}

std::optional<Ipv4Network> parse_network(const std::string& text) {
    const auto slash = text.find('/');
    unsigned address = 0;
    if (!parse_ipv4(text.substr(0, slash), address)) return std::nullopt;
    int prefix = 32;
    if (slash != std::string::npos) {
        const std::string digits = text.substr(slash + 1);
        const std::optional<int> p = whole_number(digits);
        if (!p || *p < 0 || *p > 32 || digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        prefix = *p;
    }
    return Ipv4Network{address, prefix};
}
