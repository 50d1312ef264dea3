// Any datagram as an answer to the mDNS lookup, read by the lookup after the message reader
// took it: the names kept stay within bounds and belong to wanted addresses.
#include <cstdint>
#include <cstdlib>

#include "discovery/dns_message.h"
#include "discovery/mdns_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MdnsLookup lookup({0xC612010A, 0xC612010B},
                             [](std::uint32_t a) { return (a >> 8) == 0xC61201; });
    const auto message = dns::parse_message({data, size});
    if (!message) return 0;
    lookup.take(*message);
    (void)lookup.take_pending();
    (void)lookup.reverse_questions();
    if (lookup.names().size() > 256) std::abort();  // only 198.18.1.0/24 is wanted
    for (const auto& [address, name] : lookup.names())
        if (address.rfind("198.18.1.", 0) != 0) std::abort();
    return 0;
}
