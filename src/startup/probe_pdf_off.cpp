#include "startup/capability_probes.h"

bool probe_pdf() {
    return false;
}
