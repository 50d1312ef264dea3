#pragma once

#include <functional>
#include <string>
#include <vector>

#include "discovery/discovery_engine.h"

class Dialogs;
class QUrl;
class WorkerThread;

// What the Discovery panel needs from the window around it, and nothing more.
struct DiscoveryShell {
    std::function<void(const std::string&)> log;      // a line of the output log, any thread
    std::function<void(std::function<void()>)> post;  // runs a task on the UI thread, in order
    Dialogs* dialogs = nullptr;
    // Runs `body` on a new worker thread into `handle`; false, said in the output log as
    // "{error_prefix}: {reason}" and recorded as `record`, when the system refuses one.
    std::function<bool(std::function<void()> body, WorkerThread* handle,
                       const std::string& error_prefix, const char* record)>
        start_worker;
    // Hands a link to the system: the browser for http(s), the user's handlers for ssh://.
    std::function<void(const QUrl&)> open_url;
    // Runs a command of the console tab against a host, as its button would (the console's
    // target becomes the host): "ping", "tracert" or a port scan.
    std::function<void(const std::string& command, const std::string& host)> run_in_console;
    // Starts a program with its arguments, detached (Remote Desktop on Windows).
    std::function<bool(const std::string& program, const std::vector<std::string>& args)>
        start_program;
    // What the scans ask the network with.
    DiscoveryProbes probes = DiscoveryProbes::real();
};
