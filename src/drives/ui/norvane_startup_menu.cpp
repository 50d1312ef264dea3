#include <filesystem>
#include <system_error>

#include "app/norvane.h"
#include "common/diagnostic_log.h"
#include "common/program_path.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "drives/drive_mapper.h"

void Norvane::show_startup_menu() {
    const std::string name(APP_NAME);
    if (!capabilities().has_startup_registration) {
        dialogs().warn("Startup",
                       "Startup configuration needs access to the Windows registry, which is "
                       "missing on this system.");
        return;
    }
    if (dialogs().ask_yes_no("Startup",
                             QString::fromUtf8(STARTUP_QUESTION.data(), STARTUP_QUESTION.size()))) {
        // A logon start works in the folder the window works in now, where the vault is.
        auto program = running_program_path();
        std::error_code ec;
        const std::string folder = path_utf8(std::filesystem::current_path(ec));
        const Status registered =
            !program ? program.failure()
            : ec     ? Status(Failure{"cannot tell the working folder: " + ec.message()})
                     : register_startup(name, *program, folder);
        if (!registered)
            dialogs().error("Startup Error", QString::fromStdString(registered.error()));
        return;
    }
    // Nothing is shown for a removal that fails; the record keeps its reason.
    if (Status removed = unregister_startup(name); !removed)
        diag_log().error("unregister_startup failed", removed.error());
}
