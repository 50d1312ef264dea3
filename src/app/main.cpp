#include <QApplication>

#include "app/close_signal.h"
#include "app/diagnostic_log.h"
#include "app/norvane.h"
#include "app/startup.h"
#include "drives/drive_mapper.h"

int main(int argc, char** argv) {
    const Status signals_held = hold_termination_signals();
    QApplication app(argc, argv);
    Norvane::Options options;
    options.startup_notices = run_module_startup(app);
    options.map_drives_at_start = QCoreApplication::arguments().contains(
        QString::fromUtf8(AUTOSTART_ARGUMENT.data(), AUTOSTART_ARGUMENT.size()));
    if (!signals_held) diag_log().error("hold_termination_signals failed", signals_held.error());
    auto* window = new Norvane(std::move(options));
    route_termination_signals_to(window);
    window->show();
    return app.exec();
}
