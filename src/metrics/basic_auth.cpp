#include "metrics/basic_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cctype>
#include <vector>

#include "metrics/password_hash.h"

namespace {

// Remembered passes, at most; beyond it the list starts again.
constexpr std::size_t MOST_REMEMBERED = 256;

// A hash for no user's password, checked when the name is not listed so that an unknown name
// takes a known one's time (cost 10, the one htpasswd's users are told to take).
constexpr const char* NOBODY_HASH = "$2y$10$pX72mObdyWV5dZd7iVhq0ubv7uyHaGsYjU/EbysvYMbfq9PY7BAiC";

bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string digest_of(const std::string& user, const std::string& password) {
    std::string joined = user;
    joined.push_back('\0');
    joined += password;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool made =
        EVP_Digest(joined.data(), joined.size(), digest, &size, EVP_sha256(), nullptr) == 1;
    OPENSSL_cleanse(joined.data(), joined.size());
    return made ? std::string(reinterpret_cast<const char*>(digest), size) : std::string();
}

}  // namespace

bool decode_basic_credentials(std::string_view authorization, std::string& user,
                              std::string& password) {
    const std::size_t space = authorization.find(' ');
    if (space == std::string_view::npos || !same_word(authorization.substr(0, space), "Basic"))
        return false;
    std::string_view encoded = authorization.substr(space + 1);
    while (!encoded.empty() && encoded.front() == ' ') encoded.remove_prefix(1);
    while (!encoded.empty() && encoded.back() == ' ') encoded.remove_suffix(1);
    if (encoded.empty() || encoded.size() % 4 != 0 || encoded.size() > 4096) return false;
    std::vector<unsigned char> plain(encoded.size() / 4 * 3 + 1);
    const int size =
        EVP_DecodeBlock(plain.data(), reinterpret_cast<const unsigned char*>(encoded.data()),
                        static_cast<int>(encoded.size()));
    if (size < 0) return false;
    // EVP_DecodeBlock counts the padding's bytes too.
    std::size_t length = static_cast<std::size_t>(size);
    for (std::size_t pad = 0; pad < 2 && encoded[encoded.size() - 1 - pad] == '='; ++pad) --length;
    const std::string_view text(reinterpret_cast<const char*>(plain.data()), length);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    user = text.substr(0, colon);
    password = text.substr(colon + 1);
    OPENSSL_cleanse(plain.data(), plain.size());
    return true;
}

BasicAuthUsers::BasicAuthUsers(std::map<std::string, std::string> users)
    : users_(std::move(users)) {}

bool BasicAuthUsers::admits(std::string_view authorization) {
    std::string user, password;
    if (!decode_basic_credentials(authorization, user, password)) return false;
    const std::string digest = digest_of(user, password);
    {
        std::lock_guard lock(mutex_);
        if (!digest.empty() && passed_.count(digest)) return true;
    }
    const auto listed = users_.find(user);
    const bool known = listed != users_.end();
    const bool matches = bcrypt_matches(password, known ? listed->second : NOBODY_HASH) && known;
    OPENSSL_cleanse(password.data(), password.size());
    if (!matches || digest.empty()) return matches;
    std::lock_guard lock(mutex_);
    if (passed_.size() >= MOST_REMEMBERED) passed_.clear();
    passed_.insert(digest);
    return true;
}
