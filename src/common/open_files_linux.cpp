#include <dirent.h>
#include <sys/resource.h>

#include <cerrno>

#include "common/open_files.h"
#include "common/os_error.h"

std::string raise_open_file_limit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return os_error("cannot read the open-file limit");
    if (files.rlim_cur == files.rlim_max) return {};
    files.rlim_cur = files.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0)
        return os_error("cannot raise the open-file limit");
    return {};
}

std::optional<long> open_file_room() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    long in_use = 0;
    if (DIR* fds = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(fds))
            if (entry->d_name[0] != '.') ++in_use;
        --in_use;  // the directory's own
        ::closedir(fds);
    }
    const long room = static_cast<long>(files.rlim_cur) - in_use;
    return room > 0 ? room : 0;
}
