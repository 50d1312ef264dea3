// Any datagram as a NetBIOS node status reply: the reader must refuse it or read it without
// touching memory outside it, and what it takes must be what the name table can hold.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/netbios_message.h"

namespace {

bool trimmed_name(const std::string& name) {
    return name.size() <= 15 && (name.empty() || (name.back() != ' ' && name.back() != '\0'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span bytes(data, size);
    // The id the reply carries, so the fuzzer gets past it, and one it cannot carry.
    const std::uint16_t carried =
        size >= 2 ? static_cast<std::uint16_t>(data[0] << 8 | data[1]) : 0;
    const auto info = netbios::parse_node_status(bytes, carried);
    if (size >= 2 && netbios::parse_node_status(bytes, static_cast<std::uint16_t>(carried + 1)))
        std::abort();
    if (!info) return 0;
    if (!trimmed_name(info->name) || !trimmed_name(info->workgroup)) std::abort();
    if (info->name.empty() && info->workgroup.empty()) std::abort();
    if (info->mac && (info->mac->size() != 17 || *info->mac == "00:00:00:00:00:00")) std::abort();
    return 0;
}
