#include "cli/smtp_password_command.h"

#include <iostream>
#include <string>

#include "app/capabilities.h"
#include "app/constants.h"
#include "app/credential_store.h"
#include "app/module_startup.h"
#include "cli/terminal_echo.h"

int smtp_password_command(const std::vector<std::string>& args) {
    if (args.size() != 2 || args[0] != "--user" || args[1].empty()) {
        std::cerr << "norvane-cli: smtp-password takes --user NAME (try --help)\n";
        return 2;
    }
    const std::string& user = args[1];
    setup_diagnostic_log();
    probe_credential_stores();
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
        std::getline(std::cin, password);
        if (quiet.is_terminal()) std::cerr << "\n";
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (!store_credential(std::string(APP_NAME), "smtp:" + user, password)) {
        std::cerr << "norvane-cli: the credential store refused the password (see norvane.log)\n";
        return 1;
    }
    std::cout << "SMTP password for " << user << " stored.\n";
    return 0;
}
