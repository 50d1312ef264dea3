// Any datagram an ICMP or ICMPv6 socket can hand over, with and without the IPv4 header a raw
// socket leaves in front: the reply reader must take it or refuse it, never read outside it.
#include <cstdint>
#include <string_view>

#include "discovery/icmp_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const bool v6 : {false, true})
        for (const bool with_ip_header : {false, true})
            (void)icmp::parse_echo_reply(bytes, v6, with_ip_header);
    return 0;
}
