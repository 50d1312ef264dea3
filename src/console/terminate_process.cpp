#include "console/terminate_process.h"

#include <thread>

#include "common/diagnostic_log.h"

using namespace std::chrono_literals;

namespace {

void windows_ladder(ChildProcess& p, long long pid, const TerminationHooks& hooks) {
    const auto sleep = [&](std::chrono::milliseconds d) { hooks.sleep(d); };
    try {
        // A child on a console of its own (every child of the window) cannot get the break:
        // the ladder goes straight on, without waiting for it.
        if (p.send_console_break()) sleep(300ms);
        if (!p.has_exited() || p.group_alive()) {
            p.terminate();  // the child's job: it and every program it started
            sleep(200ms);
        }
        if (!p.has_exited()) p.kill();
        if ((!p.has_exited() || p.group_alive()) && pid > 0)
            hooks.run_and_wait({"taskkill", "/F", "/T", "/PID", std::to_string(pid)});
    } catch (...) {
        diag_log().error("terminate_process ladder failed; forcing termination");
        try {
            p.terminate();
            sleep(200ms);
            if (!p.has_exited()) p.kill();
        } catch (...) {
            diag_log().error("terminate_process fallback failed");
        }
    }
}

void posix_ladder(ChildProcess& p, const TerminationHooks& hooks) {
    try {
        p.terminate();
        // Up to 0.2 s for the group to go; most commands end at once on SIGTERM.
        for (int i = 0; i < 20; ++i) {
            if (p.has_exited() && !p.group_alive()) return;
            hooks.sleep(10ms);
        }
        if (!p.has_exited() || p.group_alive()) p.kill();
    } catch (...) {
        diag_log().error("terminate_process POSIX failed");
    }
}

}  // namespace

void terminate_process(const std::shared_ptr<ChildProcess>& process,
                       const TerminationHooks& given) {
    if (!process) return;
    process->mark_stopped();
    try {
        TerminationHooks hooks = given;
        if (!hooks.sleep)
            hooks.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
        if (!hooks.run_and_wait)
            hooks.run_and_wait = [](const std::vector<std::string>& argv) {
                if (const auto ran = run_and_wait(argv); !ran)
                    diag_log().error("terminate_process: " + argv[0] + " failed", ran.error());
            };
        const long long pid = process->pid();
        if (hooks.os == platform::Os::Windows)
            windows_ladder(*process, pid, hooks);
        else
            posix_ladder(*process, hooks);
    } catch (...) {
        diag_log().error("terminate_process top-level error");
    }
}
