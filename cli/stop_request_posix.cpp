#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "cli/stop_request.h"

void route_interrupts_to(StopEvent& stop, bool say_stopping) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked here, every later thread inherits the mask and only the watcher takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, &stop, say_stopping] {
        for (int received = 0;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (++received > 1) std::_Exit(INTERRUPTED_STATUS);
            stop.set();
            if (!say_stopping) continue;
            // On a terminal the progress line is wiped first. A failed write leaves nothing to
            // report it to.
            const std::string notice =
                (::isatty(STDERR_FILENO) == 1 ? "\r\x1b[K" : "") + std::string(STOPPING_NOTICE);
            [[maybe_unused]] const auto written =
                ::write(STDERR_FILENO, notice.data(), notice.size());
        }
    }).detach();
}
