// The interface table needs the socket headers first, in this order (one block each, so the
// order stays as written).
#include <winsock2.h>

#include <ws2ipdef.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <vector>

#include "common/diagnostic_log.h"
#include "common/os_error.h"
#include "monitor/rx_counter.h"

namespace {

// What the adapters of the system's interface table received (see counted_adapters for which
// rows count), row by row under each row's InterfaceLuid.
class InterfaceTableCounter : public RxByteCounter {
  public:
    std::uint64_t read() override {
        MIB_IF_TABLE2* table = nullptr;
        if (const DWORD rc = GetIfTable2(&table); rc != NO_ERROR || !table)
            throw NorvaneError("reading the interface table failed: " + windows_error_text(rc));
        std::vector<InterfaceCounterRow> rows;
        rows.reserve(table->NumEntries);
        for (ULONG i = 0; i < table->NumEntries; ++i) {
            const MIB_IF_ROW2& row = table->Table[i];
            rows.push_back({row.InterfaceAndOperStatusFlags.FilterInterface != 0,
                            row.Type == IF_TYPE_SOFTWARE_LOOPBACK, row.Type == IF_TYPE_TUNNEL,
                            row.OperStatus == IfOperStatusUp, row.InOctets,
                            row.InterfaceAndOperStatusFlags.ConnectorPresent != 0,
                            row.InterfaceLuid.Value});
        }
        FreeMibTable(table);
        return total_.add(counted_adapters(rows));
    }

  private:
    ReceivedBytesTotal total_;
};

}  // namespace

std::shared_ptr<RxByteCounter> system_rx_counter() {
    return std::make_shared<InterfaceTableCounter>();
}
