#pragma once

#include <string>
#include <vector>

// `norvane-cli smtp-password --user NAME`: reads one line from standard input and files it in
// the credential store under "smtp:NAME", where the report mailer looks for it.
int smtp_password_command(const std::vector<std::string>& args);
