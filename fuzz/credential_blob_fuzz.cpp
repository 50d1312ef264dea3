// Any bytes as a password blob read back from the credential store: the text decoded is valid
// UTF-8, and a password written as a blob reads back as it was.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "core/credential_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = decode_credential_blob(bytes);
    if (sanitize_utf8(text) != text) std::abort();
    const std::string password = drop_undecodable_utf8(bytes);
    if (password.find('\0') == std::string::npos &&
        decode_credential_blob(credential_blob(password)) != password)
        std::abort();
    return 0;
}
