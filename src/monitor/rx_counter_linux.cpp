#include <fstream>
#include <sstream>
#include <string>

#include "common/diagnostic_log.h"
#include "monitor/rx_counter.h"

namespace {

// Sums the receive-bytes column of /proc/net/dev over every interface, loopback included.
class ProcNetDevCounter : public RxByteCounter {
  public:
    std::uint64_t read() override {
        std::ifstream dev("/proc/net/dev");
        if (!dev) throw NorvaneError("cannot open /proc/net/dev");
        std::string line;
        std::uint64_t total = 0;
        int interfaces = 0;
        while (std::getline(dev, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;  // the two header lines
            std::istringstream fields(line.substr(colon + 1));
            std::uint64_t rx = 0;
            if (!(fields >> rx)) throw NorvaneError("unreadable line in /proc/net/dev: " + line);
            total += rx;
            ++interfaces;
        }
        if (interfaces == 0) throw NorvaneError("no interfaces in /proc/net/dev");
        return total;
    }
};

}  // namespace

std::shared_ptr<RxByteCounter> system_rx_counter() {
    return std::make_shared<ProcNetDevCounter>();
}
