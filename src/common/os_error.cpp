#include "common/os_error.h"

#include <cerrno>
#include <system_error>

std::string errno_text(int err) {
    return std::generic_category().message(err);
}

std::string os_error(const std::string& what) {
    const int err = errno;
    return what + ": " + errno_text(err);
}
