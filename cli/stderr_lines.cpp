#include "cli/stderr_lines.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "common/console_text.h"
#include "common/worker_thread.h"

struct StderrLines::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> waiting;
    std::size_t capacity = 0;
    std::size_t dropped = 0;
    bool writing = false;  // the writer holds a line it has taken out

    bool idle() const { return waiting.empty() && !writing; }
};

StderrLines::StderrLines(std::size_t capacity) : state_(std::make_shared<State>()) {
    state_->capacity = capacity;
    WorkerThread([state = state_] {
        for (;;) {
            std::string text;
            {
                std::unique_lock lock(state->mutex);
                state->changed.wait(lock, [&] { return !state->waiting.empty(); });
                text = std::move(state->waiting.front()) + "\n";
                state->waiting.pop_front();
                state->writing = true;
            }
            // A closed stream fails quietly: nobody is left to tell.
            write_stream_text(stderr, text);
            {
                std::lock_guard lock(state->mutex);
                state->writing = false;
            }
            state->changed.notify_all();
        }
    });
}

void StderrLines::add(std::string line) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->waiting.size() >= state_->capacity) {
            ++state_->dropped;
            return;
        }
        // Where lines were left out, the count stands in their place.
        if (state_->dropped) {
            std::string note = "(";
            note.append(std::to_string(state_->dropped))
                .append(" lines not shown: standard error was not read)");
            state_->waiting.push_back(std::move(note));
            state_->dropped = 0;
        }
        state_->waiting.push_back(std::move(line));
    }
    state_->changed.notify_all();
}

bool StderrLines::drain(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->idle(); });
}
