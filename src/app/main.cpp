#include <QApplication>

#include <string>
#include <vector>

#include "app/close_signal.h"
#include "app/norvane.h"
#include "app/startup.h"
#include "common/diagnostic_log.h"
#include "common/program_start.h"
#include "drives/drive_mapper.h"
#include "startup/working_folder.h"

int main(int argc, char** argv) {
    restrict_library_search();
    // A logon start or a start from the menu works in its own folder before any file is opened.
    std::vector<std::string> folder_notices;
    const auto choice = chosen_working_folder(program_arguments(argc, argv));
    if (!choice) {
        folder_notices.push_back("Cannot choose the folder to work in: " + choice.error() + ".");
    } else if (const auto& folder = choice->folder) {
        if (!choice->notice.empty()) folder_notices.push_back(choice->notice);
        for (auto& line : wait_for_folder_volume(*folder, FOLDER_VOLUME_WAIT))
            folder_notices.push_back(std::move(line));
        if (const Status entered = enter_working_folder(*folder); !entered)
            folder_notices.push_back("Cannot work in the folder '" + *folder +
                                     "': " + entered.error() + ".");
    }
    const Status signals_held = hold_termination_signals();
    QApplication app(argc, argv);
    Norvane::Options options;
    options.startup_notices = run_module_startup(app);
    auto& notices = options.startup_notices.first;
    notices.insert(notices.begin(), folder_notices.begin(), folder_notices.end());
    options.map_drives_at_start = QCoreApplication::arguments().contains(
        QString::fromUtf8(AUTOSTART_ARGUMENT.data(), AUTOSTART_ARGUMENT.size()));
    if (!signals_held) diag_log().error("hold_termination_signals failed", signals_held.error());
    auto* window = new Norvane(std::move(options));
    route_termination_signals_to(window);
    window->show();
    return app.exec();
}
