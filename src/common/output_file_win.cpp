#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>

#include "common/os_error.h"
#include "common/output_file.h"
#include "common/text.h"

// Access: a new file takes the ACL its folder hands down, on Windows the means of privacy.
std::FILE* OutputFile::open_native(const std::string& path, bool exclusive, NewFileAccess) {
    // Wide paths, so names outside the ANSI code page work; not inherited by child processes.
    const int flags =
        _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (exclusive ? _O_EXCL : _O_TRUNC);
    const int fd = _wopen(widen_utf8(path).c_str(), flags, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
}

namespace {

// The C library's error number nearest to a Windows error, for callers that report errno.
int errno_for(DWORD code) {
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        default:
            return EINVAL;
    }
}

}  // namespace

// Shared for deleting, so the file can be renamed while it stays open (the log is rotated without
// closing it first); the handle is not inherited by child processes.
std::FILE* open_for_append(const std::filesystem::path& path) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        errno = errno_for(GetLastError());
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, "ab");
    if (!file) _close(fd);
    return file;
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
    return _wfopen(path.c_str(), L"rbN");
}

namespace {

Failure windows_failure(const std::string& what) {
    const DWORD code = GetLastError();
    return Failure{what + ": " + windows_error_text(code), static_cast<long>(code)};
}

// Another program holding the file for a moment: an antivirus scan, the indexer, a sync client.
bool held_by_another_program(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_LOCK_VIOLATION;
}

}  // namespace

// Permissions on Windows come from the folder's access list, for new and replaced files alike,
// so `access` changes nothing here.
Status replace_file(const std::string& path, std::string_view content, NewFileAccess) {
    std::random_device random;
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = path + ".tmp-" + std::to_string(random());
        // CREATE_NEW fails on any existing name, a planted link included.
        file = CreateFileW(widen_utf8(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return windows_failure("cannot create '" + temp + "'");
    }
    if (file == INVALID_HANDLE_VALUE)
        return Failure{"cannot create a temporary file beside '" + path + "'"};
    Status written = {};
    while (written && !content.empty()) {
        DWORD done = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
        if (!WriteFile(file, content.data(), chunk, &done, nullptr))
            written = windows_failure("cannot write '" + temp + "'");
        content.remove_prefix(done);
    }
    if (written && !FlushFileBuffers(file))
        written = windows_failure("cannot write '" + temp + "' to the disk");
    CloseHandle(file);
    const std::wstring from = widen_utf8(temp), to = widen_utf8(path);
    for (int attempt = 0; written; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return {};
        if (!held_by_another_program(GetLastError()) || attempt == 20) {
            written = windows_failure("cannot replace '" + path + "'");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    DeleteFileW(from.c_str());
    return written;
}
