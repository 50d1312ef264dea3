#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <openssl/err.h>
#include <openssl/x509.h>

#include "common/diagnostic_log.h"
#include "common/os_error.h"
#include "console/system_roots.h"

namespace {

// Adds every certificate of one system store that OpenSSL can read.
void add_store(X509_STORE* roots, const wchar_t* name) {
    HCERTSTORE store = CertOpenSystemStoreW(0, name);
    if (!store) {
        diag_log().warning("cannot open the certificate store: " +
                           windows_error_text(GetLastError()));
        return;
    }
    for (PCCERT_CONTEXT c = CertEnumCertificatesInStore(store, nullptr); c;
         c = CertEnumCertificatesInStore(store, c)) {
        const unsigned char* der = c->pbCertEncoded;
        X509* cert = d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded));
        if (!cert) continue;  // a certificate OpenSSL cannot read is not one it can verify with
        X509_STORE_add_cert(roots, cert);
        X509_free(cert);
    }
    CertCloseStore(store, 0);
    ERR_clear_error();  // duplicates and unreadable entries are not failures here
}

}  // namespace

bool load_system_roots(SSL_CTX* ctx) {
    X509_STORE* roots = SSL_CTX_get_cert_store(ctx);
    add_store(roots, L"ROOT");
    add_store(roots, L"CA");
    return true;
}
