#include "core/capabilities.h"

#include <mutex>

namespace {
std::mutex caps_mutex;
Capabilities caps;
}  // namespace

const Capabilities& capabilities() {
    return caps;
}

void set_capabilities(const Capabilities& next) {
    std::lock_guard lock(caps_mutex);
    caps = next;
}
