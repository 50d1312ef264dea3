#include <openssl/crypto.h>

#include "scheduler/tls_thread_state.h"

void release_tls_thread_state() {
    OPENSSL_thread_stop();
}
