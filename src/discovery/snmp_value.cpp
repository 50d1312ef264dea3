#include "discovery/snmp_value.h"

#include <cstdio>

#include "common/text.h"

std::string octet_string_text(const unsigned char* bytes, std::size_t length) {
    const std::string raw(reinterpret_cast<const char*>(bytes), length);
    bool printable = sanitize_utf8(raw) == raw;
    for (unsigned char c : raw)
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) printable = false;
    if (printable) return raw;
    std::string hex;
    char buf[4];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        if (i) hex += ':';
        hex += buf;
    }
    return hex;
}
