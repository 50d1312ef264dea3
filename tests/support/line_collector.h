/*
 * Gathers lines under one mutex, so one thread can write while a test reads copies or polls for a
 * text until a deadline.
 */
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A thread-safe line sink that tests can read and wait on.
class LineCollector {
  public:
    void operator()(const std::string& line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy made under the lock, which stays valid while other threads add lines.
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) const {
        std::lock_guard lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
    bool wait_for(const std::string& text,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto end = std::chrono::steady_clock::now() + timeout;
        // contains takes the lock anew each turn, so writers get in between; even a zero timeout
        // checks once.
        while (!contains(text)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};
