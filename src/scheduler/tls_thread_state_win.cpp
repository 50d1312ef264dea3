#include "scheduler/tls_thread_state.h"

// Schannel, Windows' TLS, keeps no per-thread state for libcurl.
void release_tls_thread_state() {}
