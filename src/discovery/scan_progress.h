#pragma once

#include <atomic>
#include <cstddef>
#include <string>

// How far a scan has come, for a front end that shows it; the engines count from any thread.
struct ScanProgress {
    std::atomic<std::size_t> to_sweep{0};  // addresses in the range
    std::atomic<std::size_t> swept{0};     // addresses asked (or settled without asking)
    std::atomic<std::size_t> up{0};        // hosts found so far
    std::atomic<std::size_t> probed{0};    // hosts whose probes are done
};

// "Swept 120/256 addresses, 5 up[, 3/5 probed]": the counts the command line and the window show.
std::string scan_progress_text(const ScanProgress& progress);
