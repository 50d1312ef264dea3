#include "cli/status_line.h"

#include <chrono>

StatusLine::StatusLine(std::ostream& err, bool terminal, bool quiet)
    : err_(err), terminal_(terminal), quiet_(quiet) {}

StatusLine::~StatusLine() {
    finish();
}

std::string StatusLine::progress_text(const ScanProgress& p) {
    return scan_progress_text(p);
}

void StatusLine::notice(const std::string& line) {
    if (!quiet_) write_line(line);
}

void StatusLine::warning(const std::string& line) {
    write_line("norvane-cli: " + line);
}

void StatusLine::say(const std::string& lines) {
    write_line(lines.ends_with('\n') ? lines.substr(0, lines.size() - 1) : lines);
}

void StatusLine::write_line(const std::string& line) {
    std::lock_guard lock(mutex_);
    // The progress line is wiped, the notice takes its place and the progress goes under it.
    wipe();
    err_ << line << '\n';
    if (!shown_.empty()) {
        shown_ = progress_text(*progress_);
        err_ << shown_;
    }
    err_ << std::flush;
}

void StatusLine::follow(const ScanProgress& progress) {
    if (!terminal_ || quiet_ || drawer_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        progress_ = &progress;
        redraw();
    }
    drawer_ = std::thread([this] {
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return finishing_; }))
            redraw();
    });
}

void StatusLine::redraw() {
    const std::string text = progress_text(*progress_);
    if (text == shown_) return;
    err_ << '\r' << text;
    if (text.size() < shown_.size())
        err_ << std::string(shown_.size() - text.size(), ' ') << '\r' << text;
    err_ << std::flush;
    shown_ = text;
}

void StatusLine::wipe() {
    if (!shown_.empty()) err_ << '\r' << std::string(shown_.size(), ' ') << '\r';
}

void StatusLine::finish() {
    {
        std::lock_guard lock(mutex_);
        finishing_ = true;
    }
    wake_.notify_all();
    if (drawer_.joinable()) drawer_.join();
    std::lock_guard lock(mutex_);
    wipe();
    err_ << std::flush;
    shown_.clear();
}
