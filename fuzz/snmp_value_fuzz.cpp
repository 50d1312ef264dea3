// Any octet string an SNMP agent sends as sysName or sysDescr: the text made of it is valid
// UTF-8.
#include <cstdint>
#include <cstdlib>

#include "common/text.h"
#include "discovery/snmp_value.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = octet_string_text(data, size);
    if (sanitize_utf8(text) != text) std::abort();
    const std::string shown = display_text(text);
    for (const char c : shown)
        if (c == '\n' || c == '\r' || c == '\x1b') std::abort();
    return 0;
}
