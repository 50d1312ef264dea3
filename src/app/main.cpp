#include <QApplication>

#include "app/close_signal.h"
#include "app/diagnostic_log.h"
#include "app/norvane.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    const Status signals_held = hold_termination_signals();
    QApplication app(argc, argv);
    Norvane::Options options;
    options.startup_notices = run_module_startup(app);
    if (!signals_held) diag_log().error("hold_termination_signals failed", signals_held.error());
    auto* window = new Norvane(std::move(options));
    route_termination_signals_to(window);
    window->show();
    return app.exec();
}
