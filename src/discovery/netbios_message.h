#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "discovery/host_record.h"

// NetBIOS node status messages (RFC 1002, 4.2.17 and 4.2.18), built and read without touching
// the network. A reply comes from whatever device holds the address: it is read as hostile,
// either framed correctly to the end of its name table and unit ID or refused whole.
namespace netbios {

inline constexpr std::uint16_t NAME_SERVICE_PORT = 137;
inline constexpr std::uint16_t TYPE_NBSTAT = 0x0021;
inline constexpr std::uint16_t CLASS_IN = 0x0001;
inline constexpr std::size_t REQUEST_SIZE = 50;

// A node status request for the wildcard name "*" with this transaction id.
std::vector<std::uint8_t> node_status_request(std::uint16_t transaction_id);

// What a node status response to `transaction_id` says: the first unique workstation (<00>)
// name, else the first unique name of any suffix; the first group <00> name as workgroup;
// the unit ID as MAC ("02:4e:..." lower case), absent when all zero. Names keep their bytes
// as sent, less trailing blanks and NULs. Nullopt for anything but a well-framed positive
// response that names something.
std::optional<NetbiosInfo> parse_node_status(std::span<const std::uint8_t> reply,
                                             std::uint16_t transaction_id);

}  // namespace netbios
