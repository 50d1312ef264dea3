#include "app/close_signal.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>

#include "common/os_error.h"

namespace {
int signal_pipe[2] = {-1, -1};

void on_signal(int) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(signal_pipe[1], &byte, 1);
}
}  // namespace

Status hold_termination_signals() {
    // Close-on-exec, so the commands the window starts do not hold the pipe.
    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return Failure{os_error("cannot create the signal pipe")};
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    return {};
}

void route_termination_signals_to(QWidget* window) {
    if (signal_pipe[0] < 0) return;  // not held: the system's default handling stays
    // A request already waiting in the pipe makes the notifier fire at once.
    auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, window);
    QPointer<QWidget> target(window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [target] {
        char buf[16];
        while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
        }
        if (target) target->close();
    });
}
