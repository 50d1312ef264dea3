#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/platform.h"
#include "console/child_process.h"

// What the ladder needs from the system besides the process; tests replace them.
struct TerminationHooks {
    platform::Os os = platform::current_os;
    std::function<void(std::chrono::milliseconds)> sleep;               // real sleep when empty
    std::function<void(const std::vector<std::string>&)> run_and_wait;  // real run when empty
};

// Stops `process` with the escalating ladder: on Windows console break (where it can be
// delivered, then 0.3 s), terminate (the child's job, then 0.2 s), kill and finally
// `taskkill /F /T`, each only while something of the child is left; on POSIX SIGTERM to its process
// group, then SIGKILL to whatever of the group is left after 0.2 s. Never throws; failures go to
// the diagnostic log.
void terminate_process(const std::shared_ptr<ChildProcess>& process,
                       const TerminationHooks& hooks = {});
