#include <QApplication>

#include "app/close_signal.h"
#include "app/norvane.h"
#include "app/startup.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Norvane::Options options;
    options.startup_notices = run_module_startup(app);
    auto* window = new Norvane(std::move(options));
    route_termination_signals_to(window);
    window->show();
    return app.exec();
}
