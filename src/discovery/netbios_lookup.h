#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "discovery/host_record.h"
#include "discovery/netbios_message.h"

// NetBIOS node status of many hosts at once, through one UDP socket: each host is asked as it
// is started, asked once more when still silent after half the limit, and waited for at most
// the limit from its start. A receiver thread matches replies by sender and transaction id.
// Any thread may start and take. A socket that cannot be opened is reported once; every take
// then returns nothing at once.
class NetbiosLookups {
  public:
    explicit NetbiosLookups(std::chrono::milliseconds limit = std::chrono::milliseconds(1000),
                            std::uint16_t port = netbios::NAME_SERVICE_PORT);
    // Returns at once; the receiver ends on its own within a moment.
    ~NetbiosLookups();
    NetbiosLookups(const NetbiosLookups&) = delete;
    NetbiosLookups& operator=(const NetbiosLookups&) = delete;

    // Asks `ipv4` (once, however often it is started); anything but an IPv4 address is ignored.
    void start(const std::string& ipv4);
    // The host's answer, once it has come or the host's limit has passed; nullopt at once after
    // `stop`, for an address never started, and for a reply that says nothing usable.
    std::optional<NetbiosInfo> take(const std::string& ip);
    // Ends every wait at once; later starts send nothing.
    void stop();

  private:
    struct State;
    std::shared_ptr<State> state_;
};
