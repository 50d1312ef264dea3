#include "common/output_file.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "common/os_error.h"
#include "common/text.h"

Status write_whole_file(const std::string& path, std::string_view bytes) {
    auto out = OutputFile::replace(path);
    if (!out) return out.failure();
    Status written = out->write(bytes);
    if (written) written = out->close();
    if (!written) {
        std::error_code ignored;
        std::filesystem::remove(utf8_path(path), ignored);
    }
    return written;
}

Result<OutputFile> OutputFile::replace(const std::string& path) {
    std::FILE* file = open_native(path, false, NewFileAccess::Shared);
    if (!file && errno == ELOOP)
        return Failure{"cannot create '" + path + "': it is a symbolic link, which is not followed",
                       ELOOP};
    if (!file) return Failure{os_error("cannot create '" + path + "'")};
    return OutputFile(file, path);
}

Result<std::optional<OutputFile>> OutputFile::create_new(const std::string& path,
                                                         NewFileAccess access) {
    std::FILE* file = open_native(path, true, access);
    if (file) return std::optional<OutputFile>(OutputFile(file, path));
    if (errno == EEXIST) return std::optional<OutputFile>();
    return Failure{os_error("cannot create '" + path + "'")};
}

Result<OutputFile> OutputFile::create_numbered(const std::string& stem,
                                               const std::string& extension,
                                               NewFileAccess access) {
    for (int n = 1; n < 1000; ++n) {
        std::string path = stem;
        if (n > 1) path.append("_").append(std::to_string(n));
        path += extension;
        auto made = create_new(path, access);
        if (!made) return made.failure();
        if (*made) return std::move(**made);
    }
    return Failure{"cannot create '" + stem + extension +
                   "': every numbered name up to _999 is taken"};
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), path_(std::move(other.path_)) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        if (file_) std::fclose(file_);
        file_ = std::exchange(other.file_, nullptr);
        path_ = std::move(other.path_);
    }
    return *this;
}

OutputFile::~OutputFile() {
    if (file_) std::fclose(file_);
}

Status OutputFile::write(std::string_view bytes) {
    if (!file_) return Failure{"cannot write '" + path_ + "': the file is closed"};
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return Failure{os_error("cannot write '" + path_ + "'")};
    return {};
}

Status OutputFile::flush() {
    if (file_ && std::fflush(file_) != 0) return Failure{os_error("cannot write '" + path_ + "'")};
    return {};
}

Status OutputFile::close() {
    if (!file_) return {};
    std::FILE* file = std::exchange(file_, nullptr);
    if (std::fclose(file) != 0) return Failure{os_error("cannot close '" + path_ + "'")};
    return {};
}

Status check_writable(const std::string& path) {
    const std::filesystem::path native = utf8_path(path);
    std::error_code ec;
    if (std::filesystem::exists(native, ec)) {
        std::FILE* file = open_for_append(native);
        if (!file) return Failure{os_error("cannot write '" + path + "'")};
        std::fclose(file);
        return {};
    }
    auto made = OutputFile::create_new(path);
    if (!made) return made.failure();
    if (!*made) return {};  // appeared meanwhile: someone could make it, so can the report
    const Status closed = (*made)->close();
    std::filesystem::remove(native, ec);
    return closed;
}
