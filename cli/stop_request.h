#pragma once

#include "common/stop_event.h"

// Ctrl-C (and a termination request) set `stop` instead of killing the program, so a scan
// still finishes and reports what it found. Call before any other thread starts. `stop` must
// live until the process ends: the watcher keeps using it.
void route_interrupts_to(StopEvent& stop);
