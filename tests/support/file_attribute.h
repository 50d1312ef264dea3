#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

// Sets or clears one inode attribute of a file or folder (FS_APPEND_FL: a file can be appended
// to but not renamed or removed; FS_IMMUTABLE_FL on a folder: nothing can be created in it),
// even for root. The reason when the file system or the caller cannot; empty on success.
inline std::string set_file_attribute(const std::filesystem::path& path, int attribute, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    int flags = 0;
    std::string reason;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) reason = std::strerror(errno);
    flags = on ? (flags | attribute) : (flags & ~attribute);
    if (reason.empty() && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) reason = std::strerror(errno);
    ::close(fd);
    return reason;
}
