#pragma once

#include <openssl/ssl.h>

// Makes the certificate authorities this system trusts the roots `ctx` verifies against: the
// system's default certificate folder on Linux, the Windows certificate store ("ROOT" and "CA")
// on Windows. False, with OpenSSL's error queue saying why, when the folder cannot be used; on
// Windows a store that cannot be opened is written to the diagnostic log and left out.
bool load_system_roots(SSL_CTX* ctx);
