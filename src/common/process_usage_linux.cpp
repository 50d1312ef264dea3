#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/os_error.h"
#include "common/process_usage.h"

namespace {

// The system's boot time, seconds since 1970: the "btime" line of /proc/stat.
std::optional<double> boot_time() {
    std::ifstream stat("/proc/stat");
    for (std::string line; std::getline(stat, line);)
        if (line.rfind("btime ", 0) == 0) return std::stod(line.substr(6));
    return std::nullopt;
}

}  // namespace

Result<ProcessUsage> read_process_usage() {
    std::ifstream stat("/proc/self/stat");
    std::string line;
    if (!std::getline(stat, line)) return Failure{os_error("cannot read /proc/self/stat")};
    // The command name in parentheses may hold spaces; the fields after it are fixed.
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) return Failure{"/proc/self/stat is not as expected"};
    std::istringstream fields(line.substr(name_end + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0, start_ticks = 0, vsize = 0, rss_pages = 0;
    // Fields 3-13, then utime (14), stime (15), 16-21, starttime (22), vsize (23), rss (24).
    for (int n = 3; n <= 24 && fields >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) stime = std::stoull(field);
        if (n == 22) start_ticks = std::stoull(field);
        if (n == 23) vsize = std::stoull(field);
        if (n == 24) rss_pages = std::stoull(field);
    }
    if (!fields) return Failure{"/proc/self/stat is shorter than expected"};
    const long ticks = sysconf(_SC_CLK_TCK);
    const long page = sysconf(_SC_PAGESIZE);
    const auto booted = boot_time();
    if (ticks <= 0 || page <= 0 || !booted)
        return Failure{"the clock rate, page size or boot time is unknown"};
    ProcessUsage usage;
    usage.cpu_seconds = static_cast<double>(utime + stime) / static_cast<double>(ticks);
    usage.resident_bytes = static_cast<double>(rss_pages) * static_cast<double>(page);
    usage.virtual_bytes = static_cast<double>(vsize);
    usage.start_time_seconds =
        *booted + static_cast<double>(start_ticks) / static_cast<double>(ticks);
    std::error_code ec;
    double open = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++open;
    if (!ec) usage.open_fds = open;
    if (rlimit limit{}; getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        usage.max_fds = static_cast<double>(limit.rlim_cur);
    return usage;
}
