/*
 * Checks a password by running bcrypt again with the stored hash as the setting and comparing what
 * comes out with that hash. The third character of the hash picks the library function for its
 * variant, and a hash of another kind is refused before any hashing.
 */
#include <openssl/crypto.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "metrics/password_hash.h"

// libxcrypt's bcrypt, built alone for Windows (scripts/windows-libs.sh).
extern "C" {
using BcryptFunction = void(const char* phrase, size_t phr_size, const char* setting,
                            size_t set_size, std::uint8_t* output, size_t out_size, void* scratch,
                            size_t scr_size);
BcryptFunction crypt_bcrypt_rn, crypt_bcrypt_a_rn, crypt_bcrypt_y_rn;
}

namespace {

// The sizes libxcrypt gives each algorithm.
constexpr std::size_t OUTPUT_SIZE = 384;
constexpr std::size_t SCRATCH_SIZE = 8192;

}  // namespace

bool bcrypt_matches(std::string_view password, const std::string& hash) {
    // The size check comes first because hash[2] is read next.
    if (password.find('\0') != std::string_view::npos || hash.size() < 4) return false;
    BcryptFunction* crypt = hash[2] == 'a'   ? crypt_bcrypt_a_rn
                            : hash[2] == 'b' ? crypt_bcrypt_rn
                            : hash[2] == 'y' ? crypt_bcrypt_y_rn
                                             : nullptr;
    // The choice above looked at one character only: "$1b$..." picks a function by its 'b' and is
    // turned away here.
    if (!crypt || hash.compare(0, 2, "$2") != 0) return false;
    const std::string phrase(password);
    // The functions return nothing, so a failure shows only in the output. With the buffer zeroed,
    // one that writes nothing leaves an empty text, which fails the '$' test below.
    std::vector<std::uint8_t> out(OUTPUT_SIZE, 0), scratch(SCRATCH_SIZE, 0);
    crypt(phrase.c_str(), phrase.size(), hash.c_str(), hash.size(), out.data(), out.size(),
          scratch.data(), scratch.size());
    const char* made = reinterpret_cast<const char*>(out.data());
    const bool same = made[0] == '$' && std::strlen(made) == hash.size() &&
                      CRYPTO_memcmp(made, hash.data(), hash.size()) == 0;
    OPENSSL_cleanse(scratch.data(), scratch.size());
    return same;
}
