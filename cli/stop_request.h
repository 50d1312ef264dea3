#pragma once

#include "common/stop_event.h"

// Ctrl-C (and a termination request) set `stop` instead of killing the program, so a scan
// still finishes and reports what it found; with `say_stopping` the first one says
// STOPPING_NOTICE on standard error; a second one ends the program at once with status 130.
// Call before any other thread starts. `stop` must live until the process ends: the watcher
// keeps using it.
void route_interrupts_to(StopEvent& stop, bool say_stopping = false);

// What the first Ctrl-C says.
inline constexpr const char* STOPPING_NOTICE =
    "norvane-cli: stopping\u2026 (Ctrl-C again quits at once)\n";

// The exit status of a program ended by Ctrl-C.
inline constexpr int INTERRUPTED_STATUS = 130;
