#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "cli/stop_request.h"

namespace {
StopEvent* target = nullptr;
std::atomic<int> received{0};
bool say = false;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break return at once; the program goes on to
// its end. A closed console, a logoff or a shutdown ends the program as soon as this returns:
// it waits a few seconds (Windows allows about five) so the scan can write its reports, and the
// program's own end cuts that wait short.
BOOL WINAPI on_control(DWORD event) {
    if (++received > 1 && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        std::_Exit(INTERRUPTED_STATUS);
    if (target) target->set();
    if (say && received == 1) std::fputs(STOPPING_NOTICE, stderr);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(4000);
    return TRUE;
}
}  // namespace

void route_interrupts_to(StopEvent& stop, bool say_stopping) {
    target = &stop;
    say = say_stopping;
    SetConsoleCtrlHandler(on_control, TRUE);
}
