#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/os_error.h"
#include "common/output_file.h"
#include "common/unique_fd_posix.h"

std::FILE* OutputFile::open_native(const std::string& path, bool exclusive) {
    // "e": not inherited by the commands the program starts; "x": fails when the file exists.
    return std::fopen(path.c_str(), exclusive ? "wbxe" : "wbe");
}

std::FILE* open_for_append(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "abe");
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return std::fopen(path.c_str(), "rbe");
}

namespace {

// `fd` holds all of `bytes`, on the disk.
Status write_and_sync(int fd, std::string_view bytes, const std::string& name) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Failure{os_error("cannot write '" + name + "'"), errno};
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0)
        return Failure{os_error("cannot write '" + name + "' to the disk"), errno};
    return {};
}

}  // namespace

Status replace_file(const std::string& path, std::string_view content, NewFileAccess access) {
    const std::string folder = [&] {
        const auto slash = path.rfind('/');
        return slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    }();
    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    const mode_t mode = access == NewFileAccess::Personal ? 0600 : 0666;  // less the umask
    std::random_device random;
    std::string temp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        temp = path + ".tmp-" + std::to_string(random());
        fd = UniqueFd(
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd.get() < 0 && errno != EEXIST)
            return Failure{os_error("cannot create '" + temp + "'"), errno};
    }
    if (fd.get() < 0) return Failure{"cannot create a temporary file beside '" + path + "'"};
    Status written = {};
    if (exists && ::fchmod(fd.get(), existing.st_mode & 07777) != 0)
        written = Failure{os_error("cannot give '" + temp + "' the permissions of '" + path + "'"),
                          errno};
    if (written) written = write_and_sync(fd.get(), content, temp);
    const int closed = ::close(fd.release());
    if (written && closed != 0) written = Failure{os_error("cannot close '" + temp + "'"), errno};
    if (written && ::rename(temp.c_str(), path.c_str()) != 0)
        written = Failure{os_error("cannot replace '" + path + "'"), errno};
    if (!written) {
        ::unlink(temp.c_str());
        return written;
    }
    // The rename itself reaches the disk with its folder. Some file systems cannot flush a
    // folder; the file is replaced all the same, so that is no failure.
    const UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) (void)::fsync(dir.get());
    return {};
}
