#include "console/system_roots.h"

bool load_system_roots(SSL_CTX* ctx) {
    return SSL_CTX_set_default_verify_paths(ctx) == 1;
}
