#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "common/output_file.h"
#include "common/text.h"

std::FILE* OutputFile::open_native(const std::string& path, bool exclusive) {
    // Wide paths, so names outside the ANSI code page work; not inherited by child processes.
    const int flags =
        _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (exclusive ? _O_EXCL : _O_TRUNC);
    const int fd = _wopen(widen_utf8(path).c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
}

std::FILE* open_for_append(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"abN");  // N: not inherited
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rbN");
}
