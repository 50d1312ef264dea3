#pragma once

#include <string>

// The reason for the latest OpenSSL failure on this thread, or `fallback` when OpenSSL recorded
// none; the thread's error queue is left empty.
std::string openssl_reason(const std::string& fallback);
