#include "cli/smtp_password_command.h"

#include <iostream>
#include <string>

#include "cli/cli_log.h"
#include "cli/console_streams.h"
#include "cli/option_reader.h"
#include "cli/terminal_echo.h"
#include "core/capabilities.h"
#include "core/constants.h"
#include "core/credential_store.h"
#include "startup/module_startup.h"

int smtp_password_command(const std::vector<std::string>& args) {
    std::string user, log_path;
    const auto read = read_arguments(args, {});
    if (!read) return usage_error(read.error());
    for (const Argument& a : *read) {
        if (a.name == "--user" && a.value && !a.value->empty())
            user = *a.value;
        else if (a.name == "--log" && a.value && !a.value->empty())
            log_path = *a.value;
        else
            return usage_error("smtp-password takes --user NAME [--log PATH]");
    }
    if (user.empty()) return usage_error("smtp-password takes --user NAME [--log PATH]");
    open_cli_log(log_path);
    probe_credential_stores();
    for (const std::string& line : report_probe_failures())
        std::cerr << "norvane-cli: " << line << "\n";
    const Capabilities& caps = capabilities();
    if (!caps.has_os_credential_store && !caps.has_fallback_store) {
        std::cerr << "norvane-cli: no credential store is available (on Linux: a Secret Service "
                     "such as GNOME Keyring in the session), so the password cannot be kept\n";
        return 1;
    }
    std::string password;
    {
        const TerminalEchoOff quiet;  // a terminal does not show what is typed
        if (quiet.is_terminal()) std::cerr << "SMTP password for " << user << ": " << std::flush;
        password = read_input_line();
        if (quiet.is_terminal()) std::cerr << "\n";
    }
    if (const Status saved = save_credential(std::string(APP_NAME), "smtp:" + user, password);
        !saved) {
        std::cerr << "norvane-cli: the credential store refused the password: " << saved.error()
                  << "\n";
        return 1;
    }
    std::cout << "SMTP password for " << user << " stored.\n";
    return 0;
}
