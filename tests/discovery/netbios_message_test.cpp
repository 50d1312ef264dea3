// NetBIOS node status messages: the request as it goes out, and replies from devices of every
// kind, well-formed or not.
#include "discovery/netbios_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex_bytes.h"

namespace {

// One entry of the name table, which takes 18 bytes on the wire: 15 of text, the suffix and two
// bytes of flags.
struct Name {
    std::string text;  // up to 15 bytes; blanks fill the rest
    std::uint8_t suffix = 0x00;
    bool group = false;
};

const Bytes LAB_MAC{0x02, 0x4e, 0x56, 0x00, 0x01, 0x0d};
const Bytes ZERO_MAC(6, 0);

// A node status response as a Windows host sends it: header, the wildcard owner name, the
// NBSTAT record with its name table, the unit ID and `statistics` more bytes of counters.
Bytes node_status(std::uint16_t id, const std::vector<Name>& names, const Bytes& unit_id = LAB_MAC,
                  std::size_t statistics = 40) {
    // The twelve header bytes: the id with its high byte first, flags marking a response, and
    // counts that are zero except for one answer.
    Bytes out{static_cast<std::uint8_t>(id >> 8),
              static_cast<std::uint8_t>(id),
              0x84,
              0x00,
              0x00,
              0x00,
              0x00,
              0x01,
              0x00,
              0x00,
              0x00,
              0x00};
    const Bytes request = netbios::node_status_request(id);
    // These 34 bytes are the length byte 0x20, 32 encoded characters and the closing zero, so the
    // record's type starts at offset 46.
    out.insert(out.end(), request.begin() + 12, request.begin() + 46);  // the encoded "*"
    out.insert(out.end(), {0x00, 0x21, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});
    // One byte for the name count, 18 for each name, then the unit ID and the counters. The six
    // names below with the defaults give 1 + 108 + 6 + 40 = 155.
    const std::size_t rdlength = 1 + names.size() * 18 + unit_id.size() + statistics;
    out.push_back(static_cast<std::uint8_t>(rdlength >> 8));
    out.push_back(static_cast<std::uint8_t>(rdlength));
    out.push_back(static_cast<std::uint8_t>(names.size()));
    for (const auto& n : names) {
        std::string padded = n.text;
        padded.resize(15, ' ');
        out.insert(out.end(), padded.begin(), padded.end());
        out.push_back(n.suffix);
        out.push_back(n.group ? 0x84 : 0x04);  // group bit, active
        out.push_back(0x00);
    }
    out.insert(out.end(), unit_id.begin(), unit_id.end());
    out.insert(out.end(), statistics, 0x00);
    return out;
}

// Names repeat with different suffixes, so a parser has to look at suffix and group bit together:
// the unique 0x00 entry gives the host name, the group 0x00 entry the workgroup. The last name
// fills all 15 bytes and gets no padding.
const std::vector<Name> WINDOWS_NAMES{
    {"LAB-PC", 0x00},      {"NVLAB", 0x00, true}, {"LAB-PC", 0x20},
    {"NVLAB", 0x1E, true}, {"NVLAB", 0x1D},       {"\x01\x02__MSBROWSE__\x02", 0x01, true},
};

// Works on its own copy, so the good reply stays intact for the next case.
Bytes with(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes.at(at) = value;
    return bytes;
}

constexpr std::uint16_t ID = 0x4e56;
// Offsets into a reply with an unscoped owner name. For the two-byte fields they point at the low
// byte, so one less is the high byte, and QDCOUNT_AT + 2 is the low byte of the answer count.
constexpr std::size_t FLAGS_AT = 2, QDCOUNT_AT = 5, TYPE_AT = 47, RDLENGTH_AT = 55, COUNT_AT = 56;

}  // namespace

TEST(NetbiosMessage, TheRequestAsksTheWildcardNameForItsNodeStatus) {
    // Each byte of the 16-byte name becomes two letters, one for each half counted from 'A'. The
    // asterisk is 0x2A, which gives 'C' and 'K', and the 15 zero bytes after it give 30 times 'A'.
    EXPECT_EQ(netbios::node_status_request(0x1234),
              from_hex("1234 0000 0001 0000 0000 0000"
                       "20 434b 4141 4141 4141 4141 4141 4141 4141 4141 4141 4141 4141 4141 4141"
                       "4141 4141 00 0021 0001"));
    EXPECT_EQ(netbios::node_status_request(0).size(), netbios::REQUEST_SIZE);
}

TEST(NetbiosMessage, RepliesGiveTheirNamesOrNothing) {
    const Bytes windows = node_status(ID, WINDOWS_NAMES);
    Bytes scoped = windows;  // an owner name with the scope "lab"
    // Offset 45 is the closing zero of the owner name, so the label goes in before it and all that
    // follows moves by four bytes. A parser that relied on fixed offsets would fail here.
    scoped.insert(scoped.begin() + 45, {0x03, 'l', 'a', 'b'});
    struct Case {
        const char* what;
        Bytes reply;
        std::optional<NetbiosInfo> expected;
    };
    // The cases built by with() change one byte of a reply that parses, so a refusal can be put
    // down to that field. Raising the high length byte claims 256 + 155 = 411 bytes, and 200 names
    // would need 3600. A five-byte unit ID leaves 24 bytes of data where one name needs 25. A NUL
    // inside a name stays because a letter follows it; only the trailing ones go.
    const std::vector<Case> cases{
        {"a Windows host", windows, NetbiosInfo{"LAB-PC", "NVLAB", "02:4e:56:00:01:0d"}},
        {"an owner name with a scope", scoped, NetbiosInfo{"LAB-PC", "NVLAB", "02:4e:56:00:01:0d"}},
        {"no counters after the unit ID", node_status(ID, WINDOWS_NAMES, LAB_MAC, 0),
         NetbiosInfo{"LAB-PC", "NVLAB", "02:4e:56:00:01:0d"}},
        {"no workstation name: the first unique one",
         node_status(ID, {{"NVLAB", 0x00, true}, {"PRINTER", 0x20}, {"OTHER", 0x03}}),
         NetbiosInfo{"PRINTER", "NVLAB", "02:4e:56:00:01:0d"}},
        {"a zero unit ID", node_status(ID, {{"SAMBA", 0x00}}, ZERO_MAC),
         NetbiosInfo{"SAMBA", "", std::nullopt}},
        {"raw bytes kept, trailing blanks and NULs dropped",
         node_status(ID, {{std::string("\xff<b>\0x", 6) + std::string(3, '\0'), 0x00}}),
         NetbiosInfo{std::string("\xff<b>\0x", 6), "", "02:4e:56:00:01:0d"}},
        {"only a group", node_status(ID, {{"NVLAB", 0x00, true}}),
         NetbiosInfo{"", "NVLAB", "02:4e:56:00:01:0d"}},
        {"an empty name table", node_status(ID, {}), std::nullopt},
        {"blank names only", node_status(ID, {{"", 0x00}, {"  ", 0x20}}), std::nullopt},
        {"another transaction id", node_status(ID + 1, WINDOWS_NAMES), std::nullopt},
        {"a request, not a response", with(windows, FLAGS_AT, 0x04), std::nullopt},
        {"another opcode (registration)", with(windows, FLAGS_AT, 0xAC), std::nullopt},
        {"an error code", with(windows, FLAGS_AT + 1, 0x03), std::nullopt},
        {"a question section", with(windows, QDCOUNT_AT, 0x01), std::nullopt},
        {"no answer", with(windows, QDCOUNT_AT + 2, 0x00), std::nullopt},
        {"an address record, not node status", with(windows, TYPE_AT, 0x20), std::nullopt},
        {"a compressed owner name", with(windows, 12, 0xC0), std::nullopt},
        {"data longer than the datagram", with(windows, RDLENGTH_AT - 1, 0x01), std::nullopt},
        {"more names than the data holds", with(windows, COUNT_AT, 200), std::nullopt},
        {"a unit ID cut short", node_status(ID, {{"SAMBA", 0x00}}, Bytes(5, 1), 0), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(netbios::parse_node_status(c.reply, ID), c.expected);
    }
}

TEST(NetbiosMessage, EveryCutOfAGoodReplyIsRefused) {
    const Bytes windows = node_status(ID, WINDOWS_NAMES);
    // Without this check the loop would also pass if the uncut reply were refused.
    ASSERT_TRUE(netbios::parse_node_status(windows, ID));
    // Runs over the sizes 0 to 210 of a 211-byte reply. Cuts inside the final counters are refused
    // too, although names and unit ID are whole by then, because the record still claims 155
    // bytes.
    for (std::size_t size = 0; size < windows.size(); ++size) {
        SCOPED_TRACE("first " + std::to_string(size) + " bytes");
        EXPECT_EQ(netbios::parse_node_status(Bytes(windows.begin(), windows.begin() + size), ID),
                  std::nullopt);
    }
}
