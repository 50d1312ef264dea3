#pragma once

#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/result.h"

// An error that remembers where it was raised, so the diagnostic log can say so.
class NorvaneError : public std::runtime_error {
  public:
    explicit NorvaneError(const std::string& what,
                          std::source_location where = std::source_location::current())
        : std::runtime_error(what), where_(where) {}
    const std::source_location& where() const { return where_; }

  private:
    std::source_location where_;
};

enum class LogLevel { Error, Warning };

// One record: "YYYY-MM-DD HH:MM:SS,mmm LEVEL message" in local time, without the line end.
std::string format_log_record(std::chrono::system_clock::time_point when, LogLevel level,
                              std::string_view message);

// The message of the exception being handled, for "... error: {e}" lines.
std::string current_exception_message();

// The failure detail lines that follow an ERROR record: type, message and where it arose.
std::string format_failure_detail(std::exception_ptr failure,
                                  const std::source_location& caught_at);

// The size-rotating diagnostic log. Thread-safe; every record is flushed as it is written.
class DiagnosticLog {
  public:
    enum class Mode { Closed, Rotating, Plain };

    DiagnosticLog() = default;
    ~DiagnosticLog();
    DiagnosticLog(const DiagnosticLog&) = delete;
    DiagnosticLog& operator=(const DiagnosticLog&) = delete;

    // Opens `path` for appending with rotation; falls back to a plain appending file when
    // rotation cannot be set up. Fails with the system's reason when neither could be opened.
    Status open(const std::filesystem::path& path, long long max_bytes, int backup_count);
    void close();
    Mode mode() const;

    // ERROR with the detail of the failure being handled (the current exception, if any).
    void error(std::string_view message,
               std::source_location caught_at = std::source_location::current());
    // ERROR for a failure reported by its result: the reason it gave, and where it was noticed.
    void error(std::string_view message, std::string_view reason,
               std::source_location noticed_at = std::source_location::current());
    void warning(std::string_view message);

    void write_record(LogLevel level, std::string_view message, std::string_view detail = {});

    // After a rotation fails (the current file cannot be renamed, e.g. while another process
    // holds it, or no new file can be opened: no free descriptor, no room for a file), records
    // go on into the current file and rotation is tried again only after this long; one minute
    // unless changed.
    void set_rotation_retry_interval(std::chrono::steady_clock::duration interval);

  private:
    void rotate_if_needed(std::size_t incoming);
    void postpone_rotation_locked(std::chrono::steady_clock::time_point now,
                                  const std::string& reason);
    void write_locked(const std::string& record);
    std::filesystem::path backup_path(int n) const;

    mutable std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    long long max_bytes_ = 0;
    int backup_count_ = 0;
    Mode mode_ = Mode::Closed;
    std::chrono::steady_clock::duration retry_interval_ = std::chrono::minutes(1);
    bool rotation_failing_ = false;
    std::chrono::steady_clock::time_point next_rotation_try_{};
};

// The program's one diagnostic logger, named after the program.
DiagnosticLog& diag_log();
