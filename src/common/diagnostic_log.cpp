#include "common/diagnostic_log.h"

#include <cxxabi.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "common/os_error.h"
#include "common/output_file.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/time_format.h"

namespace {

const char* level_name(LogLevel level) {
    return level == LogLevel::Error ? "ERROR" : "WARNING";
}

std::string demangle(const std::type_info* type) {
    if (type == nullptr) return "unknown";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && name ? name.get() : type->name();
}

// Source paths are absolute in the build; the part from the source folder on is enough.
std::string short_file(const char* file) {
    std::string_view f(file);
    for (std::string_view root : {"/src/", "/cli/", "/tests/", "/bench/"}) {
        if (auto pos = f.rfind(root); pos != std::string_view::npos)
            return std::string(f.substr(pos + 1));
    }
    return std::string(f);
}

std::string where_text(const std::source_location& at) {
    return short_file(at.file_name()) + ":" + std::to_string(at.line()) + " in " +
           at.function_name();
}

}  // namespace

std::string format_log_record(std::chrono::system_clock::time_point when, LogLevel level,
                              std::string_view message) {
    using namespace std::chrono;
    const auto secs = time_point_cast<seconds>(when);
    auto millis = duration_cast<milliseconds>(when - secs).count();
    if (millis < 0) millis += 1000;
    const std::tm tm = local_tm(system_clock::to_time_t(secs));
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d,%03d", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(millis));
    std::string out(stamp);
    out += ' ';
    out += level_name(level);
    out += ' ';
    out += message;
    return out;
}

std::string format_failure_detail(std::exception_ptr failure,
                                  const std::source_location& caught_at) {
    const std::string nl = platform::line_end;
    if (!failure) return "  Failure: none recorded" + nl + "  Where: " + where_text(caught_at);
    std::string type, message, where = where_text(caught_at);
    try {
        std::rethrow_exception(failure);
    } catch (const NorvaneError& e) {
        type = demangle(abi::__cxa_current_exception_type());
        message = e.what();
        where = where_text(e.where());
    } catch (const std::system_error& e) {
        type = demangle(abi::__cxa_current_exception_type());
        message = std::string(e.what()) + " [" + e.code().category().name() + ":" +
                  std::to_string(e.code().value()) + "]";
    } catch (const std::exception& e) {
        type = demangle(abi::__cxa_current_exception_type());
        message = e.what();
    } catch (...) {
        type = demangle(abi::__cxa_current_exception_type());
        message = "(no message)";
    }
    return "  Type: " + type + nl + "  Message: " + message + nl + "  Where: " + where;
}

std::string current_exception_message() {
    try {
        if (auto failure = std::current_exception()) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
    return "unknown error";
}

DiagnosticLog::~DiagnosticLog() {
    close();
}

Status DiagnosticLog::open(const std::filesystem::path& path, long long max_bytes,
                           int backup_count) {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    mode_ = Mode::Closed;
    path_ = path;
    max_bytes_ = max_bytes;
    backup_count_ = backup_count;
    file_ = open_for_append(path);
    if (!file_) return Failure{os_error("cannot open '" + path_utf8(path) + "'"), errno};
    // Rotation renames the file by its size, which only a regular file has; anything else
    // (a device, a pipe) is still written to, as a plain appending file.
    std::error_code ec;
    const bool regular = std::filesystem::is_regular_file(path, ec) && !ec;
    mode_ = regular ? Mode::Rotating : Mode::Plain;
    return {};
}

void DiagnosticLog::close() {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    mode_ = Mode::Closed;
}

DiagnosticLog::Mode DiagnosticLog::mode() const {
    std::lock_guard lock(mutex_);
    return mode_;
}

void DiagnosticLog::error(std::string_view message, std::source_location caught_at) {
    write_record(LogLevel::Error, message,
                 format_failure_detail(std::current_exception(), caught_at));
}

void DiagnosticLog::error(std::string_view message, std::string_view reason,
                          std::source_location noticed_at) {
    const std::string nl = platform::line_end;
    write_record(LogLevel::Error, message,
                 "  Message: " + std::string(reason) + nl + "  Where: " + where_text(noticed_at));
}

void DiagnosticLog::warning(std::string_view message) {
    write_record(LogLevel::Warning, message);
}

void DiagnosticLog::write_record(LogLevel level, std::string_view message,
                                 std::string_view detail) {
    std::string record = format_log_record(std::chrono::system_clock::now(), level, message);
    record += platform::line_end;
    if (!detail.empty()) {
        record += detail;
        record += platform::line_end;
    }
    std::lock_guard lock(mutex_);
    if (!file_) return;
    if (mode_ == Mode::Rotating) rotate_if_needed(record.size());
    write_locked(record);
}

void DiagnosticLog::set_rotation_retry_interval(std::chrono::steady_clock::duration interval) {
    std::lock_guard lock(mutex_);
    retry_interval_ = interval;
    next_rotation_try_ = {};
}

void DiagnosticLog::write_locked(const std::string& record) {
    std::fwrite(record.data(), 1, record.size(), file_);
    std::fflush(file_);
}

std::filesystem::path DiagnosticLog::backup_path(int n) const {
    std::filesystem::path p = path_;
    p += ".";
    p += std::to_string(n);
    return p;
}

void DiagnosticLog::rotate_if_needed(std::size_t incoming) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec || size == 0 || static_cast<long long>(size + incoming) < max_bytes_) return;
    if (backup_count_ <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (rotation_failing_ && now < next_rotation_try_) return;

    // The current file stays open until its successor is: it is renamed aside, a new file is
    // opened under the log's name, and only then is the old one closed and the backups moved.
    // A file that cannot be renamed, or a new one that cannot be opened, leaves the records
    // going on into the current file and every backup as it was.
    const std::string name = path_utf8(path_.filename());
    std::filesystem::path aside = path_;
    aside += ".rotating";
    std::filesystem::rename(path_, aside, ec);
    if (ec) {
        postpone_rotation_locked(now, "cannot rename '" + name + "': " + ec.message());
        return;
    }
    std::FILE* next = open_for_append(path_);
    if (!next) {
        std::string reason = os_error("cannot open a new '" + name + "'");
        std::filesystem::rename(aside, path_, ec);
        if (ec) {
            reason += " (and the current file stays named '";
            reason += path_utf8(aside.filename());
            reason += "': ";
            reason += ec.message();
            reason += ")";
        }
        postpone_rotation_locked(now, reason);
        return;
    }
    std::fclose(file_);
    file_ = next;
    rotation_failing_ = false;
    std::filesystem::remove(backup_path(backup_count_), ec);
    for (int n = backup_count_ - 1; n >= 1; --n) {
        if (std::filesystem::exists(backup_path(n), ec))
            std::filesystem::rename(backup_path(n), backup_path(n + 1), ec);
    }
    std::filesystem::rename(aside, backup_path(1), ec);
    if (ec)
        write_locked(format_log_record(std::chrono::system_clock::now(), LogLevel::Warning,
                                       "Log rotation left the previous records in '" +
                                           path_utf8(aside.filename()) + "': " + ec.message()) +
                     platform::line_end);
}

void DiagnosticLog::postpone_rotation_locked(std::chrono::steady_clock::time_point now,
                                             const std::string& reason) {
    const bool first_failure = !rotation_failing_;
    rotation_failing_ = true;
    next_rotation_try_ = now + retry_interval_;
    if (first_failure)
        write_locked(format_log_record(std::chrono::system_clock::now(), LogLevel::Warning,
                                       "Log rotation failed: " + reason +
                                           ". Records go on into this file; rotation is tried "
                                           "again at most once a minute.") +
                     platform::line_end);
}

DiagnosticLog& diag_log() {
    static DiagnosticLog log;
    return log;
}
