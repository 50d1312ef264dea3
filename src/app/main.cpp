#include <QApplication>

#include <string>

#include "app/close_signal.h"
#include "app/norvane.h"
#include "app/startup.h"
#include "app/working_folder.h"
#include "common/diagnostic_log.h"
#include "common/program_start.h"
#include "drives/drive_mapper.h"

int main(int argc, char** argv) {
    restrict_library_search();
    // A logon start or a start from the menu works in its own folder before any file is opened.
    std::string folder_refused;
    const auto folder = chosen_working_folder(program_arguments(argc, argv));
    if (!folder) {
        folder_refused = "Cannot choose the folder to work in: " + folder.error() + ".";
    } else if (*folder) {
        if (const Status entered = enter_working_folder(**folder); !entered)
            folder_refused =
                "Cannot work in the folder '" + **folder + "': " + entered.error() + ".";
    }
    const Status signals_held = hold_termination_signals();
    QApplication app(argc, argv);
    Norvane::Options options;
    options.startup_notices = run_module_startup(app);
    if (!folder_refused.empty())
        options.startup_notices.first.insert(options.startup_notices.first.begin(), folder_refused);
    options.map_drives_at_start = QCoreApplication::arguments().contains(
        QString::fromUtf8(AUTOSTART_ARGUMENT.data(), AUTOSTART_ARGUMENT.size()));
    if (!signals_held) diag_log().error("hold_termination_signals failed", signals_held.error());
    auto* window = new Norvane(std::move(options));
    route_termination_signals_to(window);
    window->show();
    return app.exec();
}
