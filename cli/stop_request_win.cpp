#include <windows.h>

#include "cli/stop_request.h"

namespace {
StopEvent* target = nullptr;
BOOL WINAPI on_control(DWORD) {
    if (target) target->set();
    return TRUE;
}
}  // namespace

void route_interrupts_to(StopEvent& stop) {
    target = &stop;
    SetConsoleCtrlHandler(on_control, TRUE);
}
