#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

// Opens `path` for appending, in binary, not inherited by the programs this one starts (so a
// running command cannot hold a log file open); nullptr with errno set on failure.
std::FILE* open_for_append(const std::filesystem::path& path);
// Opens `path` for reading, in binary, not inherited; nullptr with errno set on failure.
std::FILE* open_for_reading(const std::filesystem::path& path);

// Writes `bytes` as the whole content of the file at `path`; on failure the reason, and no
// partial file is left behind.
Status write_whole_file(const std::string& path, std::string_view bytes);

// Who may read a file that does not exist yet: Personal files (the vault, the target history)
// only their owner; Shared files (reports) as the user's file-creation mask says.
enum class NewFileAccess { Personal, Shared };

// Writes `content` as the file at `path` (on POSIX, where a symbolic link there leads: a link the
// user made is written through, not replaced) through a temporary file of a unique name in the same
// folder, created exclusively and without following links, flushed to the disk and renamed over
// `path` (the folder flushed too on POSIX), so a crash or a full disk leaves the old file whole
// and a link planted beside it redirects nothing. An existing file keeps its permissions; a new
// one gets `access`. On Windows a replace that another program holds up (antivirus, indexer,
// sync client) is tried again for about a second. On failure the reason, and the old file is as
// it was.
Status replace_file(const std::string& path, std::string_view content, NewFileAccess access);

// Whether a report can be written at `path` before the work that makes it starts: an existing
// file must open for writing (not truncated), else a new one must be creatable there (it is
// removed again). The reason otherwise ("cannot create 'out/a.csv': No such file or
// directory", "cannot write 'reports': Is a directory").
Status check_writable(const std::string& path);

// A file written from the start, in binary, whose every failure comes back with the system's
// reason ("cannot create 'reports/a.csv': No such file or directory"). Paths are UTF-8.
class OutputFile {
  public:
    // Creates or empties the file at `path`. A symbolic link there is not followed (POSIX): a
    // link planted in a shared folder redirects nothing, and the failure says so.
    static Result<OutputFile> replace(const std::string& path);
    // Creates the file only if nothing of that name exists; nullopt when something does, so
    // the caller can pick another name. Never overwrites.
    static Result<std::optional<OutputFile>> create_new(
        const std::string& path, NewFileAccess access = NewFileAccess::Shared);
    // Creates "{stem}{extension}", or when that name is taken "{stem}_2{extension}", "_3", ...
    // up to "_999"; never overwrites. path() names the file made.
    static Result<OutputFile> create_numbered(const std::string& stem,
                                              const std::string& extension,
                                              NewFileAccess access = NewFileAccess::Shared);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    const std::string& path() const { return path_; }
    bool is_open() const { return file_ != nullptr; }

    Status write(std::string_view bytes);
    // Hands what was written so far to the system.
    Status flush();
    // Closes the file; a failure here can mean the last bytes never reached the disk.
    Status close();

  private:
    OutputFile(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    static std::FILE* open_native(const std::string& path, bool exclusive, NewFileAccess access);

    std::FILE* file_ = nullptr;
    std::string path_;
};
