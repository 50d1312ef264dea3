#pragma once

#include <cstddef>
#include <string>

// An SNMP octet string as text: printable UTF-8 (tabs and line breaks allowed) as it is,
// anything else as two-digit lower-case hex bytes joined by ':' (the form MAC addresses take).
std::string octet_string_text(const unsigned char* bytes, std::size_t length);
