#include "discovery/discovery_report.h"

// Built without the PDF writer.
Status export_discovery_pdf(const std::string&, const std::vector<HostRecord>&) {
    return Failure{"this build has no PDF writer"};
}
