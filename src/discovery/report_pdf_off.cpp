#include "discovery/discovery_report.h"

// Built without the PDF writer.
bool export_discovery_pdf(const std::string&, const std::vector<HostRecord>&) {
    return false;
}
