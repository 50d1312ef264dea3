#include <pthread.h>
#include <signal.h>

#include <thread>

#include "cli/stop_request.h"

void route_interrupts_to(StopEvent& stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked here, every later thread inherits the mask and only the watcher takes them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, &stop] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0) stop.set();
        }
    }).detach();
}
