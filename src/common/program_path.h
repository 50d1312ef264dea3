#pragma once

#include <string>

#include "common/result.h"

// The absolute path of the running program's executable with symbolic links resolved, as the
// system records it: right even when the program was started by a bare name found on the
// search path, which the first command-line argument would not locate.
Result<std::string> running_program_path();
