#include <QApplication>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/close_signal.h"
#include "app/diagnostic_log.h"
#include "app/norvane.h"
#include "app/startup.h"
#include "common/program_start.h"
#include "common/text.h"
#include "drives/drive_mapper.h"

int main(int argc, char** argv) {
    restrict_library_search();
    // A start that names its folder (the logon start) works there before any file is opened.
    std::string folder_refused;
    if (const auto folder = startup_folder(program_arguments(argc, argv))) {
        std::error_code ec;
        std::filesystem::current_path(utf8_path(*folder), ec);
        if (ec)
            folder_refused = "Cannot work in the folder '" + *folder + "': " + ec.message() + ".";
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
