// The interface table needs the socket headers first, in this order (one block each, so the
// order stays as written).
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include "app/diagnostic_log.h"
#include "monitor/rx_counter.h"

namespace {

// Sums the received octets of every interface in the system's interface table.
class InterfaceTableCounter : public RxByteCounter {
  public:
    std::uint64_t read() override {
        MIB_IF_TABLE2* table = nullptr;
        if (GetIfTable2(&table) != NO_ERROR || !table) throw NorvaneError("GetIfTable2 failed");
        std::uint64_t total = 0;
        for (ULONG i = 0; i < table->NumEntries; ++i) total += table->Table[i].InOctets;
        FreeMibTable(table);
        return total;
    }
};

}  // namespace

std::shared_ptr<RxByteCounter> system_rx_counter() {
    return std::make_shared<InterfaceTableCounter>();
}
