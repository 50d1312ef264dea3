/*
 * Checks DNS messages in both directions on bytes held in memory: encode_name, build_query and
 * build_message produce the wire form, and parse_message reads it back. The helpers assemble
 * packets from a twelve-byte header, hex text and raw record data, so a test can damage one spot
 * and keep the rest sound. A refusal shows as an empty result. The tests hold one line in
 * particular: a truncation, a bad name in a question or a count without data refuses the whole
 * message, while bad data inside a record that is itself complete costs that record alone.
 */
#include "discovery/dns_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "support/hex_bytes.h"

using namespace dns;

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A legacy-unicast answer to "PTR _ssh._tcp.local" as a responder sends it: the question
// repeated, the PTR answer, then SRV, TXT and A as additional records, names compressed.
//   12 _ssh._tcp.local (22: local)   45 labhost._ssh._tcp.local   73 labhost.local
const Bytes SSH_REPLY = from_hex(
    "123484000001000100000003045f737368045f746370056c6f63616c00000c00"
    "01c00c000c00010000000a000a076c6162686f7374c00cc02d00210001000000"
    "0a0010000000000016076c6162686f7374c016c02d001000010000000a000100"
    "c049000100010000000a0004c612c802");

// A response header with the given counts.
Bytes header(std::uint16_t qd, std::uint16_t an, std::uint16_t ns = 0, std::uint16_t ar = 0) {
    // Id 0, then flags 0x8400 (response, authoritative), then the four counts, high byte first.
    // The low byte of the question count is therefore byte 5, which a test below patches in place.
    return {0x00,
            0x00,
            0x84,
            0x00,
            static_cast<std::uint8_t>(qd >> 8),
            static_cast<std::uint8_t>(qd),
            static_cast<std::uint8_t>(an >> 8),
            static_cast<std::uint8_t>(an),
            static_cast<std::uint8_t>(ns >> 8),
            static_cast<std::uint8_t>(ns),
            static_cast<std::uint8_t>(ar >> 8),
            static_cast<std::uint8_t>(ar)};
}

// "host.local" at offset 12 as the owner of an A record, followed by a record of `type` whose
// data is `rdata` (its length written as given, or as its size).
Bytes one_host_then(std::uint16_t type, const Bytes& rdata, int claimed_length = -1) {
    // A negative claim means the true size. A claim below the true size leaves the surplus bytes
    // behind the record, at the end of the message.
    const std::size_t length = claimed_length < 0 ? rdata.size() : std::size_t(claimed_length);
    // The cases below depend on these offsets: the A record takes bytes 12 to 37, the second
    // record starts at 38 with a pointer to 12, and its data starts at 50 (0x32). A change of
    // length here moves the pointers meant to hit or miss a certain byte.
    return concat(
        {header(0, 2),
         from_hex("04686f7374056c6f63616c00 0001 0001 0000000a 0004 c0a80102"),
         from_hex("c00c"),
         {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1, 0, 0, 0, 10,
          static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)},
         rdata});
}

// Fills what the record types share; the caller adds target, port, address or rdata. The class
// keeps its default, which the round trip below expects to read back as CLASS_IN.
Record record(std::string name, std::uint16_t type, bool cache_flush, std::uint32_t ttl) {
    Record r;
    r.name = std::move(name);
    r.type = type;
    r.cache_flush = cache_flush;
    r.ttl = ttl;
    return r;
}

}  // namespace

TEST(DnsMessage, NamesAreEncodedAsLabels) {
    EXPECT_EQ(encode_name("labhost.local"), from_hex("076c6162686f7374 056c6f63616c 00"));
    // One final dot marks the root and adds nothing to the wire; a second one would be an empty
    // label and is refused below.
    EXPECT_EQ(encode_name("labhost.local."), from_hex("076c6162686f7374 056c6f63616c 00"));
    EXPECT_EQ(encode_name(""), Bytes{0});
    EXPECT_EQ(encode_name("."), Bytes{0});
    EXPECT_TRUE(encode_name(std::string(63, 'a') + ".local"));
    const std::string label63(63, 'b');
    // Exactly at the limit: 3 x 64 + 62 + 1 = 255 bytes, counting the length bytes and the final
    // zero.
    EXPECT_TRUE(encode_name(label63 + "." + label63 + "." + label63 + "." + std::string(61, 'c')));

    // The last name holds a backslash before its dot, the form in which parse_message reports a
    // dot inside a label. The encoder refuses it, so a name read with such an escape cannot be
    // sent back as it stands.
    const std::string refused[] = {
        "a..local",
        "..",
        ".local",
        "local..",
        std::string(64, 'a') + ".local",
        label63 + "." + label63 + "." + label63 + "." + std::string(62, 'c'),  // 256 bytes
        "my\\.printer.local",
    };
    for (const std::string& name : refused) EXPECT_FALSE(encode_name(name)) << name;
}

TEST(DnsMessage, QueryCarriesQuestionsWithTheUnicastBit) {
    const auto query = build_query(0xbeef, {{"_ssh._tcp.local", TYPE_PTR, CLASS_IN, true},
                                            {"labhost.local", TYPE_A, CLASS_IN, false}});
    ASSERT_TRUE(query);
    // The unicast wish is the top bit of the class, hence 8001 beside the plain 0001. Both names
    // are written out in full, "local" included, with no compression pointers.
    EXPECT_EQ(*query, from_hex("beef 0000 0002 0000 0000 0000"
                               "045f737368045f746370056c6f63616c00 000c 8001"
                               "076c6162686f7374056c6f63616c00 0001 0001"));
    // One bad name fails the whole query; no shorter query is built from the rest.
    EXPECT_FALSE(build_query(1, {{"bad..name", TYPE_A, CLASS_IN, false}}));
}

TEST(DnsMessage, CompressedResponderReplyIsRead) {
    const auto m = parse_message(SSH_REPLY);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->id, 0x1234);
    EXPECT_TRUE(m->is_response());
    EXPECT_EQ(m->opcode(), 0);
    EXPECT_EQ(m->rcode(), 0);
    ASSERT_EQ(m->questions.size(), 1u);
    EXPECT_EQ(m->questions[0].name, "_ssh._tcp.local");
    EXPECT_EQ(m->questions[0].type, TYPE_PTR);
    ASSERT_EQ(m->answers.size(), 1u);
    EXPECT_EQ(m->answers[0].name, "_ssh._tcp.local");
    // The data holds just the label "labhost" and a pointer to offset 12, so names in record data
    // must be resolved against the whole message, not the data alone.
    EXPECT_EQ(m->answers[0].target, "labhost._ssh._tcp.local");
    EXPECT_EQ(m->answers[0].ttl, 10u);
    ASSERT_EQ(m->additionals.size(), 3u);
    const Record& srv = m->additionals[0];
    EXPECT_EQ(srv.type, TYPE_SRV);
    EXPECT_EQ(srv.name, "labhost._ssh._tcp.local");
    EXPECT_EQ(srv.port, 22);
    EXPECT_EQ(srv.target, "labhost.local");
    EXPECT_EQ(m->additionals[1].type, TYPE_TXT);
    // TXT data stays raw: this single zero is the length byte of one empty string.
    EXPECT_EQ(m->additionals[1].rdata, Bytes{0});
    const Record& a = m->additionals[2];
    EXPECT_EQ(a.type, TYPE_A);
    EXPECT_EQ(a.name, "labhost.local");
    // The first octet sits in the highest byte: c6 12 c8 02 is 198.18.200.2.
    EXPECT_EQ(a.ipv4, 0xc612c802u);
}

TEST(DnsMessage, BuiltMessageReadsBack) {
    Message m;
    m.id = 7;
    m.flags = FLAG_RESPONSE | FLAG_AUTHORITATIVE;
    m.questions = {{"_services._dns-sd._udp.local", TYPE_PTR, CLASS_IN, true}};
    Record ptr = record("_services._dns-sd._udp.local", TYPE_PTR, false, 4500);
    ptr.target = "_ipp._tcp.local";
    Record srv = record("Office Printer._ipp._tcp.local", TYPE_SRV, true, 120);
    srv.priority = 1, srv.weight = 2, srv.port = 631, srv.target = "printer.local";
    Record a = record("printer.local", TYPE_A, true, 120);
    a.ipv4 = 0xc0a8012a;
    Record txt = record("Office Printer._ipp._tcp.local", TYPE_TXT, false, 4500);
    // The leading 4 is the length byte of the string "rp=x"; TXT data is given in wire form.
    txt.rdata = {4, 'r', 'p', '=', 'x'};
    m.answers = {ptr};
    m.authorities = {srv};
    m.additionals = {a, txt};

    const auto wire = build_message(m);
    ASSERT_TRUE(wire);
    const auto back = parse_message(*wire);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->flags, m.flags);
    EXPECT_TRUE(back->questions[0].unicast_response);
    EXPECT_EQ(back->answers[0].target, "_ipp._tcp.local");
    EXPECT_EQ(back->authorities[0].name, "Office Printer._ipp._tcp.local");
    EXPECT_TRUE(back->authorities[0].cache_flush);
    // Cache-flush shares the class field on the wire, as its top bit, so reading must split the
    // two again.
    EXPECT_EQ(back->authorities[0].rclass, CLASS_IN);
    EXPECT_EQ(back->authorities[0].priority, 1);
    EXPECT_EQ(back->authorities[0].weight, 2);
    EXPECT_EQ(back->authorities[0].port, 631);
    EXPECT_EQ(back->additionals[0].ipv4, 0xc0a8012au);
    EXPECT_EQ(back->additionals[1].rdata, txt.rdata);
    // Building again from what was read must give the same bytes, which also covers fields not
    // compared above.
    EXPECT_EQ(build_message(*back), wire);
}

TEST(DnsMessage, OddLabelBytesAreEscapedIntoValidText) {
    // The first label is 11 bytes long. Its dot and backslash get a backslash, the space and the
    // valid UTF-8 pair c3 a9 stay, and ff, 01 and 7f become three decimal digits each. Without the
    // escape, the dot inside the label would look like a label boundary.
    const Bytes wire =
        concat({header(1, 0), from_hex("0b 612e625c63 20 c3a9 ff 01 7f 03 e282ac 00 0001 0001")});
    const auto m = parse_message(wire);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->questions[0].name, "a\\.b\\\\c \xc3\xa9\\255\\001\\127.\xe2\x82\xac");
}

TEST(DnsMessage, EveryTruncationIsRefused) {
    // Even the last prefix, one byte short of the final address, is refused: a record cut off by
    // the end of the message is not merely left out.
    for (std::size_t n = 0; n < SSH_REPLY.size(); ++n)
        EXPECT_FALSE(parse_message(std::span(SSH_REPLY).first(n))) << n << " bytes";
}

TEST(DnsMessage, MalformedNamesRefuseTheMessage) {
    struct Case {
        const char* name;
        Bytes body;  // after a header announcing one question
    };
    const std::string l63 = "3f" + std::string(126, '6');
    // Each body starts at offset 12, so c00c points to itself when it comes first. The forward
    // pointer c00e leads to a zero byte that would read as an empty name, so its direction alone
    // must refuse it. Likewise 64 real bytes follow 0x40, which a reader taking it for a plain
    // length would accept.
    const Case cases[] = {
        {"pointer to itself", from_hex("c00c 0001 0001")},
        {"pointer forward", from_hex("c00e 0001 0001 00")},
        {"pointer past the end", from_hex("c0ff 0001 0001")},
        {"pointer into the header", from_hex("c002 0001 0001")},
        {"pointer loop after a label", from_hex("0161 c00c 0001 0001")},
        {"pointer cut short", from_hex("c0")},
        {"label kind 0x40 (64 bytes)",
         concat({from_hex("40"), Bytes(64, 'a'), from_hex("00 0001 0001")})},
        {"label kind 0x80", from_hex("8161 00 0001 0001")},
        {"label beyond the end", from_hex("0a6162")},
        {"no final zero", from_hex("0161")},
        {"question without type and class", from_hex("0161 00 0001")},
        {"name longer than 255 bytes", from_hex(l63 + l63 + l63 + l63 + "00 0001 0001")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(parse_message(concat({header(1, 0), c.body})));
    }
}

TEST(DnsMessage, LongNameAssembledFromPointersIsRefused) {
    // Four questions, each one 63-byte label plus a pointer to the previous question: the
    // fourth reads as 4 x 64 + 1 = 257 bytes.
    Bytes wire = header(4, 0);
    std::size_t previous = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t here = wire.size();
        wire.push_back(63);
        wire.insert(wire.end(), 63, static_cast<std::uint8_t>('a' + i));
        if (i == 0) {
            wire.push_back(0);
        } else {
            // A pointer is two set bits and a 14-bit offset. The questions start at 12, 81, 151
            // and 221, so each pointer leads backwards and is valid by itself; the total length is
            // what must be refused.
            wire.push_back(static_cast<std::uint8_t>(0xc0 | (previous >> 8)));
            wire.push_back(static_cast<std::uint8_t>(previous & 0xff));
        }
        wire.insert(wire.end(), {0, 1, 0, 1});
        previous = here;
    }
    EXPECT_FALSE(parse_message(wire));
    // The fourth question stays in the buffer as trailing bytes, which the parser accepts.
    wire[5] = 3;  // three questions: 193 bytes, fine
    const auto m = parse_message(wire);
    ASSERT_TRUE(m);
    // The text has no length bytes: three labels of 63 and two dots make 191 characters.
    EXPECT_EQ(m->questions[2].name.size(), 3u * 63 + 2);
}

TEST(DnsMessage, HugeCountsWithoutDataAreRefused) {
    EXPECT_FALSE(parse_message(header(0xffff, 0xffff, 0xffff, 0xffff)));
    // One complete record is there, the other 65534 are not.
    EXPECT_FALSE(
        parse_message(concat({header(0, 0xffff), from_hex("00 0001 0001 0000000a 0000")})));
    // One byte short of a header; the bare header after it is a valid, empty message.
    EXPECT_FALSE(parse_message(Bytes(11, 0)));
    EXPECT_TRUE(parse_message(header(0, 0)));
}

TEST(DnsMessage, RecordWithBadDataIsLeftOut) {
    struct Case {
        const char* name;
        Bytes wire;
    };
    // With data starting at 50, c033 points to 51, its own second byte, and c038 to 56, where the
    // SRV target itself begins after six bytes of priority, weight and port.
    const Case cases[] = {
        {"A with 3 bytes", one_host_then(TYPE_A, from_hex("010203"))},
        {"A with 5 bytes", one_host_then(TYPE_A, from_hex("0102030405"))},
        {"PTR pointing past its data", one_host_then(TYPE_PTR, from_hex("c0ff"))},
        {"PTR pointing forward", one_host_then(TYPE_PTR, from_hex("c033"))},
        {"PTR name running past its data", one_host_then(TYPE_PTR, from_hex("0461620000"), 3)},
        {"PTR with bytes after the name", one_host_then(TYPE_PTR, from_hex("c00c 00"))},
        {"PTR empty", one_host_then(TYPE_PTR, {})},
        {"SRV too short", one_host_then(TYPE_SRV, from_hex("000000000016"))},
        {"SRV target pointing at itself", one_host_then(TYPE_SRV, from_hex("000000000016 c038"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = parse_message(c.wire);
        ASSERT_TRUE(m);
        ASSERT_EQ(m->answers.size(), 1u);  // the A record before it stays
        EXPECT_EQ(m->answers[0].ipv4, 0xc0a80102u);
    }
    // The same layout with a good pointer yields both records, so the losses above come from the
    // data and not from the way the packet is put together.
    const auto fine = parse_message(one_host_then(TYPE_PTR, from_hex("c00c")));
    ASSERT_TRUE(fine);
    ASSERT_EQ(fine->answers.size(), 2u);
    EXPECT_EQ(fine->answers[1].target, "host.local");
}
