#include <sys/utsname.h>

#include "common/os_error.h"
#include "common/platform_name.h"

std::string platform_name() {
    utsname names{};
    if (uname(&names) != 0) return "unknown system (" + os_error("uname") + ")";
    return std::string(names.sysname) + " " + names.release + " " + names.version + " " +
           names.machine;
}
