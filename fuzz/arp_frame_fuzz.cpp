// Any byte string as a captured frame: the parser must refuse or read it without touching
// memory outside it, and what it reads must agree with the frame.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "discovery/arp_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto reply = parse_arp_reply(std::span(data, size));
    if (!reply) return 0;
    if (reply->mac != format_mac(reply->sender_mac) || reply->mac.size() != 17) std::abort();
    // A reply built from what was read must read back the same.
    const auto rebuilt =
        parse_arp_reply(build_arp_frame(ARP_REPLY, reply->sender_mac, reply->sender_mac,
                                        reply->sender_ip, reply->sender_mac, reply->target_ip));
    if (!rebuilt || rebuilt->ip != reply->ip || rebuilt->mac != reply->mac ||
        rebuilt->target_ip != reply->target_ip)
        std::abort();
    return 0;
}
