#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "common/diagnostic_log.h"
#include "common/worker_thread.h"

enum class HandlerStart { Started, AtCapacity, NoThread };

// Runs `serve` (one accepted connection) on a detached thread of its own, counted in `active`
// while it runs, unless `most` run already (AtCapacity: `serve` is dropped unrun, and with it
// what it holds, the connection) or no thread can be had (NoThread). A failure `serve` lets out
// leaves `failed_record` with its reason in the diagnostic log. `active` must outlive the thread:
// `serve` holds what owns it.
inline HandlerStart start_counted_handler(std::atomic<int>& active, int most,
                                          std::size_t stack_bytes, std::function<void()> serve,
                                          const std::string& failed_record) {
    if (active.fetch_add(1) >= most) {
        --active;
        return HandlerStart::AtCapacity;
    }
    try {
        WorkerThread(
            [&active, serve = std::move(serve), failed_record] {
                try {
                    serve();
                } catch (...) {
                    diag_log().error(failed_record);
                }
                --active;
            },
            stack_bytes);
        return HandlerStart::Started;
    } catch (...) {
        --active;
        diag_log().error("a handler thread could not start");
        return HandlerStart::NoThread;
    }
}
