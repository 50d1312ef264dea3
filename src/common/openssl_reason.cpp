#include "common/openssl_reason.h"

#include <openssl/err.h>

std::string openssl_reason(const std::string& fallback) {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    if (const char* reason = ERR_reason_error_string(code)) return reason;
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof text);
    return text;
}
