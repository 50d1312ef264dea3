#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/stop_request.h"
#include "common/console_text.h"
#include "common/diagnostic_log.h"
#include "common/session_end.h"

namespace {
// Windows allows about five seconds after it announced the end.
constexpr std::chrono::milliseconds SESSION_END_GRACE{4000};

StopEvent* target = nullptr;
std::unique_ptr<SessionEndWatch> session_watch;
std::atomic<int> received{0};
bool say = false;

// Runs on a thread of its own. Ctrl-C and Ctrl-Break return at once; the program goes on to
// its end. A closed console ends the program as soon as this returns: it waits a few seconds
// (Windows allows about five) so the scan can write its reports, and the program's own end cuts
// that wait short. A logoff or shutdown arrives here only while user32 is not loaded, which in
// norvane-cli it always is: those come to the session watch's hidden window instead.
BOOL WINAPI on_control(DWORD event) {
    if (++received > 1 && (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT))
        std::_Exit(INTERRUPTED_STATUS);
    if (target) target->set();
    if (say && received == 1) write_stream_text(stderr, STOPPING_NOTICE);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        Sleep(static_cast<DWORD>(SESSION_END_GRACE.count()));
    return TRUE;
}
}  // namespace

void route_interrupts_to(StopEvent& stop, bool say_stopping) {
    target = &stop;
    say = say_stopping;
    SetConsoleCtrlHandler(on_control, TRUE);
    auto watch = watch_session_end([] { target->set(); }, SESSION_END_GRACE);
    if (watch)
        session_watch = std::move(*watch);
    else
        diag_log().error("a logoff or shutdown will end the program without its reports",
                         watch.error());
}
