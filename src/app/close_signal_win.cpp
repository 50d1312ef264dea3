#include "app/close_signal.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "common/diagnostic_log.h"
#include "common/session_end.h"

namespace {

// Holds the session watch for as long as the window lives.
class SessionEndRoute : public QObject {
  public:
    SessionEndRoute(QObject* parent, std::unique_ptr<SessionEndWatch> watch)
        : QObject(parent), watch_(std::move(watch)) {}

  private:
    std::unique_ptr<SessionEndWatch> watch_;
};

// The shutdown blocks the window for at most about seven seconds; Windows waits that long for
// a program that holds WM_ENDSESSION before it offers to end it.
constexpr std::chrono::seconds SESSION_END_GRACE{10};

}  // namespace

// A GUI program on Windows gets WM_CLOSE from the system, which already reaches closeEvent.
Status hold_termination_signals() {
    return {};
}

// A logoff or shutdown sends WM_ENDSESSION, not WM_CLOSE: it is turned into the window's own
// close request, whose shutdown sequence then ends the process. Qt's own handling of the
// message may end the event loop first; the window's shutdown runs then too.
void route_termination_signals_to(QWidget* window) {
    const auto close_window = [target = QPointer<QWidget>(window)] {
        if (target) target->close();
    };
    auto watch = watch_session_end(
        [window, close_window] {
            QMetaObject::invokeMethod(window, close_window, Qt::QueuedConnection);
        },
        SESSION_END_GRACE);
    if (!watch) {
        diag_log().error("a logoff or shutdown will end the program without its shutdown",
                         watch.error());
    } else {
        (new SessionEndRoute(window, std::move(*watch)))->setObjectName("session_end_route");
    }
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, close_window);
}
