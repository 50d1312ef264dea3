#pragma once

#include <string>
#include <string_view>

// Whether `password` is the one the bcrypt hash `hash` ($2a$, $2b$ or $2y$) was made from. False
// for anything else, a password holding a NUL byte included. Takes as long as the hash's cost
// asks (about 50 ms at cost 10).
bool bcrypt_matches(std::string_view password, const std::string& hash);
