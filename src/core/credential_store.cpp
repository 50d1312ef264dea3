#include "core/credential_store.h"

#include "core/capabilities.h"
#include "core/constants.h"
#include "common/diagnostic_log.h"
#include "core/secret_service.h"

namespace {

void append_utf16le(std::string& out, unsigned unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>((unit >> 8) & 0xFF);
}

void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The code point of a valid UTF-8 sequence at `i`, advancing past it; nullopt (advancing one
// byte) when the bytes there do not decode.
std::optional<unsigned> next_utf8(const std::string& s, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    std::size_t len = 0;
    unsigned min = 0, cp = 0;
    if (c < 0x80)
        len = 1, cp = c;
    else if (c >= 0xC2 && c <= 0xDF)
        len = 2, cp = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
        len = 3, cp = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
        len = 4, cp = c & 0x07, min = 0x10000;
    bool ok = len > 0 && i + len <= s.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
        ok = (b(i + k) & 0xC0) == 0x80;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    ok = ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (!ok) {
        ++i;
        return std::nullopt;
    }
    i += len;
    return cp;
}

}  // namespace

std::string credential_target_name(const std::string& service, const std::string& username) {
    return std::string(APP_NAME) + ":" + service + ":" + username;
}

std::string credential_blob(const std::string& password) {
    std::string blob;
    for (std::size_t i = 0; i < password.size();) {
        const auto cp = next_utf8(password, i);
        if (!cp) continue;
        if (*cp >= 0x10000) {
            append_utf16le(blob, 0xD800 + ((*cp - 0x10000) >> 10));
            append_utf16le(blob, 0xDC00 + ((*cp - 0x10000) & 0x3FF));
        } else {
            append_utf16le(blob, *cp);
        }
    }
    return blob;
}

std::string decode_credential_blob(const std::string& blob) {
    std::string text;
    bool well_formed = blob.size() % 2 == 0;
    for (std::size_t i = 0; well_formed && i < blob.size(); i += 2) {
        const unsigned unit =
            static_cast<unsigned char>(blob[i]) | (static_cast<unsigned char>(blob[i + 1]) << 8);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (i + 3 >= blob.size()) {
                well_formed = false;
                break;
            }
            const unsigned low = static_cast<unsigned char>(blob[i + 2]) |
                                 (static_cast<unsigned char>(blob[i + 3]) << 8);
            if (low < 0xDC00 || low > 0xDFFF) {
                well_formed = false;
                break;
            }
            append_utf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            i += 2;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            well_formed = false;
        } else {
            append_utf8(text, unit);
        }
    }
    if (well_formed) return text;
    // Written by another program under the same name: read it as UTF-8, keeping what decodes.
    text.clear();
    for (std::size_t i = 0; i < blob.size();)
        if (const auto cp = next_utf8(blob, i)) append_utf8(text, *cp);
    return text;
}

Status save_credential(const std::string& service, const std::string& username,
                       const std::string& password) {
    const Capabilities& caps = capabilities();
    if (!caps.has_os_credential_store && !caps.has_fallback_store) {
        diag_log().warning("No secure credential backend available.");
        return Failure{"no credential store is available"};
    }
    try {
        if (caps.has_os_credential_store)
            os_credential_calls().write(credential_target_name(service, username), username,
                                        credential_blob(password));
        else
            secret_service::store(service, username, password);
        return {};
    } catch (...) {
        diag_log().error("store_credential failed");
        return Failure{current_exception_message()};
    }
}

bool store_credential(const std::string& service, const std::string& username,
                      const std::string& password) {
    return static_cast<bool>(save_credential(service, username, password));
}

std::optional<std::string> get_credential(const std::string& service, const std::string& username) {
    const Capabilities& caps = capabilities();
    try {
        if (caps.has_os_credential_store) {
            const auto blob = os_credential_calls().read(credential_target_name(service, username));
            return blob ? std::optional(decode_credential_blob(*blob)) : std::nullopt;
        }
        if (caps.has_fallback_store) return secret_service::lookup(service, username);
    } catch (...) {
        diag_log().error("get_credential failed");
    }
    return std::nullopt;
}

bool delete_credential(const std::string& service, const std::string& username) {
    const Capabilities& caps = capabilities();
    try {
        if (caps.has_os_credential_store)
            return os_credential_calls().remove(credential_target_name(service, username));
        if (caps.has_fallback_store) return secret_service::remove(service, username);
    } catch (...) {
        diag_log().error("delete_credential failed");
    }
    return false;
}
