/*
 * Hashes the given password anew with the stored hash as the setting and compares the two texts. A
 * bcrypt hash carries its cost and salt in front, so it serves as its own setting.
 */
#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>
#include <memory>

#include "metrics/password_hash.h"

// libxcrypt, the system's crypt library.
bool bcrypt_matches(std::string_view password, const std::string& hash) {
    // crypt_rn reads the phrase up to its first NUL, so "ab\0c" would otherwise match the hash of
    // "ab".
    if (password.find('\0') != std::string_view::npos) return false;
    const std::string phrase(password);
    auto data = std::make_unique<crypt_data>();  // 32 KiB: not for a handler's stack
    const char* out = crypt_rn(phrase.c_str(), hash.c_str(), data.get(), sizeof *data);
    // The lengths must agree first, as CRYPTO_memcmp reads hash.size() bytes of both; its time
    // does not depend on where they differ.
    const bool same = out && out[0] == '$' && std::strlen(out) == hash.size() &&
                      CRYPTO_memcmp(out, hash.data(), hash.size()) == 0;
    // `out` points into this block, so the wipe has to come after the comparison.
    OPENSSL_cleanse(data.get(), sizeof *data);
    return same;
}
