#pragma once

// Frees what the TLS library under libcurl keeps for the calling thread. OpenSSL keeps
// per-thread state (its error queue) that it frees only when the thread ends, so a sending
// thread that ends as the program exits would leave it behind; Windows' Schannel keeps none.
void release_tls_thread_state();
