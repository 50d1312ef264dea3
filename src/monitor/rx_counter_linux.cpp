#include <fstream>
#include <sstream>
#include <string>

#include "common/diagnostic_log.h"
#include "monitor/rx_counter.h"

namespace {

// The receive-bytes column of /proc/net/dev, interface by interface (loopback included),
// under the interface's name.
class ProcNetDevCounter : public RxByteCounter {
  public:
    std::uint64_t read() override {
        std::ifstream dev("/proc/net/dev");
        if (!dev) throw NorvaneError("cannot open /proc/net/dev");
        std::string line;
        std::vector<InterfaceReading> readings;
        while (std::getline(dev, line)) {
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;  // the two header lines
            std::istringstream fields(line.substr(colon + 1));
            std::uint64_t rx = 0;
            if (!(fields >> rx)) throw NorvaneError("unreadable line in /proc/net/dev: " + line);
            std::string name = line.substr(0, colon);
            name.erase(0, name.find_first_not_of(' '));
            readings.push_back({std::move(name), rx});
        }
        if (readings.empty()) throw NorvaneError("no interfaces in /proc/net/dev");
        return total_.add(readings);
    }

  private:
    ReceivedBytesTotal total_;
};

}  // namespace

std::shared_ptr<RxByteCounter> system_rx_counter() {
    return std::make_shared<ProcNetDevCounter>();
}
