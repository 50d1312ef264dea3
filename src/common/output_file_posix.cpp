#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "common/diagnostic_log.h"
#include "common/os_error.h"
#include "common/output_file.h"
#include "common/unique_fd_posix.h"

std::FILE* OutputFile::open_native(const std::string& path, bool exclusive,
                                    NewFileAccess access) {
    // Not inherited by the commands the program starts; a symbolic link at `path` is not
    // followed (ELOOP), so a link planted in a shared folder redirects no report.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    const int fd = ::open(path.c_str(), flags, access == NewFileAccess::Personal ? 0600 : 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    return file;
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

// Where a symbolic link at `path` leads in the end (a link the user made on purpose is written
// through); `path` itself when it is no link.
Result<std::string> link_target(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n < 0) return Failure{os_error("cannot read the link '" + path + "'"), errno};
        target.resize(static_cast<std::size_t>(n));
        const auto slash = path.rfind('/');
        path = target.front() == '/' || slash == std::string::npos
                   ? target
                   : path.substr(0, slash + 1) + target;
    }
    return Failure{"cannot follow the link '" + path + "': it leads through more than 40 links",
                   ELOOP};
}

}  // namespace

Status replace_file(const std::string& asked, std::string_view content, NewFileAccess access) {
    const auto resolved = link_target(asked);
    if (!resolved) return resolved.failure();
    const std::string& path = *resolved;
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
    if (exists) {
        mode_t keep = existing.st_mode & 07777;
        // The old file's group, which its group bits are for. A user outside that group cannot
        // give it; then those rights are not handed to the user's own group either.
        struct stat made {};
        if (::fstat(fd.get(), &made) == 0 && made.st_gid != existing.st_gid &&
            ::fchown(fd.get(), static_cast<uid_t>(-1), existing.st_gid) != 0) {
            diag_log().warning(os_error("'" + path + "' cannot keep its group") +
                               "; its group's rights are dropped");
            keep &= ~static_cast<mode_t>(070);
        }
        if (::fchmod(fd.get(), keep) != 0)
            written = Failure{
                os_error("cannot give '" + temp + "' the permissions of '" + path + "'"), errno};
    }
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
