#include "discovery/scan_progress.h"

std::string scan_progress_text(const ScanProgress& p) {
    const std::size_t up = p.up, probed = p.probed;
    std::string text = "Swept " + std::to_string(p.swept.load()) + "/" +
                       std::to_string(p.to_sweep.load()) + " addresses, " + std::to_string(up) +
                       " up";
    if (probed > 0) text += ", " + std::to_string(probed) + "/" + std::to_string(up) + " probed";
    return text;
}
