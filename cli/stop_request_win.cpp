#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cli/stop_request.h"

namespace {
StopEvent* target = nullptr;
std::atomic<int> received{0};
bool say = false;

BOOL WINAPI on_control(DWORD) {
    if (++received > 1) std::_Exit(INTERRUPTED_STATUS);
    if (target) target->set();
    if (say) std::fputs(STOPPING_NOTICE, stderr);
    return TRUE;
}
}  // namespace

void route_interrupts_to(StopEvent& stop, bool say_stopping) {
    target = &stop;
    say = say_stopping;
    SetConsoleCtrlHandler(on_control, TRUE);
}
