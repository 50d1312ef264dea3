/*
 * Builds NetBIOS node status requests and reads the replies from raw bytes. The parser goes
 * through header, owner name and record fields in wire order with a bounds-checked Reader, then
 * reads the name table with a second Reader confined to the record's data. A reply that is cut
 * short, of another kind or without a usable name gives nullopt instead of a partial result.
 */
#include "discovery/netbios_message.h"

#include <string>

namespace netbios {

namespace {

constexpr std::uint16_t FLAG_RESPONSE = 0x8000;
constexpr int OPCODE_SHIFT = 11;
constexpr std::uint16_t OPCODE_MASK = 0x0F;
constexpr std::uint16_t RCODE_MASK = 0x000F;
constexpr std::uint16_t NAME_FLAG_GROUP = 0x8000;
constexpr std::size_t HEADER_SIZE = 12;
constexpr std::size_t ENCODED_NAME = 32;  // first-level encoding of 16 bytes
constexpr std::size_t MAX_LABEL = 63;
constexpr std::size_t NAME_ENTRY = 18;  // 15 name bytes, suffix, two flag bytes
constexpr std::size_t NAME_BYTES = 15;
constexpr std::size_t UNIT_ID = 6;
constexpr std::uint8_t WORKSTATION = 0x00;

// Reads big-endian fields off the reply; every read is checked against what is left.
class Reader {
  public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // at_ never passes the end, so the subtraction cannot wrap. A failed check leaves the position
    // where it was.
    bool has(std::size_t n) const { return n <= bytes_.size() - at_; }
    bool skip(std::size_t n) {
        if (!has(n)) return false;
        at_ += n;
        return true;
    }
    std::optional<std::uint8_t> u8() {
        if (!has(1)) return std::nullopt;
        return bytes_[at_++];
    }
    std::optional<std::uint16_t> u16() {
        if (!has(2)) return std::nullopt;
        const auto value = static_cast<std::uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
        at_ += 2;
        return value;
    }
    std::span<const std::uint8_t> take(std::size_t n) {  // call after has(n)
        const auto part = bytes_.subspan(at_, n);
        at_ += n;
        return part;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// The answer's owner name: the 32-byte encoded NetBIOS name, then scope labels to the root.
// No compression: there is no question to point back to.
bool skip_owner_name(Reader& in) {
    const auto first = in.u8();
    // An empty optional compares unequal to the number, so a reply that ends here is refused by
    // the same test.
    if (first != ENCODED_NAME || !in.skip(ENCODED_NAME)) return false;
    for (;;) {
        const auto length = in.u8();
        // Values above 63 include the 0xC0 form of a compression pointer. Each round uses up at
        // least one byte, so the loop ends.
        if (!length || *length > MAX_LABEL) return false;
        if (*length == 0) return true;
        if (!in.skip(*length)) return false;
    }
}

// Padding is cut from the end alone, so spaces inside a name stay; a name made of padding becomes
// empty.
std::string trimmed_name(std::span<const std::uint8_t> raw) {
    std::size_t end = raw.size();
    while (end > 0 && (raw[end - 1] == ' ' || raw[end - 1] == '\0')) --end;
    return std::string(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(end));
}

std::optional<std::string> mac_text(std::span<const std::uint8_t> unit) {
    // A unit id of six zero bytes carries no address and gives nullopt rather than a row of zeros.
    bool any = false;
    for (const auto b : unit) any = any || b != 0;
    if (!any) return std::nullopt;
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (const auto b : unit) {
        if (!text.empty()) text += ':';
        text += HEX[b >> 4];
        text += HEX[b & 0x0F];
    }
    return text;
}

}  // namespace

std::vector<std::uint8_t> node_status_request(std::uint16_t transaction_id) {
    std::vector<std::uint8_t> out{
        static_cast<std::uint8_t>(transaction_id >> 8),
        static_cast<std::uint8_t>(transaction_id & 0xFF),
        0x00,
        0x00,  // a query, no flags
        0x00,
        0x01,  // one question
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
        0x00,
    };
    out.push_back(static_cast<std::uint8_t>(ENCODED_NAME));
    for (std::size_t i = 0; i < ENCODED_NAME / 2; ++i) {
        // Each byte becomes two letters, high half first, with 'A' for 0. '*' is 0x2A and gives
        // "CK"; the fifteen zero bytes give "AA" each, 32 letters in all.
        const std::uint8_t c = i == 0 ? '*' : '\0';
        out.push_back(static_cast<std::uint8_t>('A' + (c >> 4)));
        out.push_back(static_cast<std::uint8_t>('A' + (c & 0x0F)));
    }
    out.push_back(0x00);  // no scope
    out.insert(out.end(), {TYPE_NBSTAT >> 8, TYPE_NBSTAT & 0xFF, CLASS_IN >> 8, CLASS_IN & 0xFF});
    return out;
}

std::optional<NetbiosInfo> parse_node_status(std::span<const std::uint8_t> reply,
                                             std::uint16_t transaction_id) {
    Reader in(reply);
    const auto id = in.u16();
    const auto flags = in.u16();
    const auto questions = in.u16();
    const auto answers = in.u16();
    // The 4 bytes skipped are the rest of the header. If one of the reads above failed, fewer than
    // 2 bytes are left and this skip fails too, so flags holds a value from here on.
    if (!in.skip(HEADER_SIZE - 8) || id != transaction_id) return std::nullopt;
    if (!(*flags & FLAG_RESPONSE) || ((*flags >> OPCODE_SHIFT) & OPCODE_MASK) != 0 ||
        (*flags & RCODE_MASK) != 0 || questions != 0 || answers == 0)
        return std::nullopt;

    if (!skip_owner_name(in)) return std::nullopt;
    const auto type = in.u16();
    const auto rclass = in.u16();
    if (type != TYPE_NBSTAT || rclass != CLASS_IN || !in.skip(4)) return std::nullopt;  // TTL
    const auto rdlength = in.u16();
    if (!rdlength || !in.has(*rdlength)) return std::nullopt;
    // Its own Reader keeps the name table from running into bytes that follow the record.
    Reader data(in.take(*rdlength));

    const auto count = data.u8();
    // One check covers the whole table and the unit id, so the take() calls below need none: 3
    // names need 3 * 18 + 6 = 60 bytes.
    if (!count || !data.has(*count * NAME_ENTRY + UNIT_ID)) return std::nullopt;
    NetbiosInfo info;
    std::optional<std::string> workstation, unique, group;
    for (std::size_t i = 0; i < *count; ++i) {
        const auto entry = data.take(NAME_ENTRY);
        const std::string name = trimmed_name(entry.first(NAME_BYTES));
        const std::uint8_t suffix = entry[NAME_BYTES];
        // The flag sits in the top bit of the first flag byte, which is shifted up to line up with
        // the 16-bit mask.
        const bool is_group = ((entry[NAME_BYTES + 1] << 8) & NAME_FLAG_GROUP) != 0;
        // The entry has already been taken, so skipping a blank name keeps the Reader in step.
        if (name.empty()) continue;
        if (is_group) {
            if (suffix == WORKSTATION && !group) group = name;
        } else {
            if (suffix == WORKSTATION && !workstation) workstation = name;
            if (!unique) unique = name;
        }
    }
    // The first unique name with the workstation suffix wins; without one, the first unique name
    // of any suffix stands in.
    info.name = workstation ? *workstation : unique.value_or("");
    info.workgroup = group.value_or("");
    // The loop took exactly count entries, so the next 6 bytes are the unit id.
    info.mac = mac_text(data.take(UNIT_ID));
    // A MAC without a name or workgroup does not count as an answer.
    if (info.name.empty() && info.workgroup.empty()) return std::nullopt;
    return info;
}

}  // namespace netbios
