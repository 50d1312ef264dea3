#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

// Lines for standard error, written by a thread of their own: a reader that stops reading (a
// full pipe) holds up only that thread, never the threads that add lines. At most `capacity`
// lines wait; further ones are counted, and the count is said once there is room again.
// Lines come out in the order they were added.
class StderrLines {
  public:
    explicit StderrLines(std::size_t capacity = 1000);
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;

    // Queues `line` (without its line end); never waits for the stream.
    void add(std::string line);
    // Waits up to `timeout` until every line added so far has been written; false when the
    // stream held them back that long.
    bool drain(std::chrono::milliseconds timeout);

  private:
    struct State;
    std::shared_ptr<State> state_;  // shared with the writer, which may outlive this object
};
