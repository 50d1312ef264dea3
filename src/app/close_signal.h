#pragma once

#include "common/result.h"

class QWidget;

// Catches termination requests from outside (SIGTERM, SIGINT, SIGHUP) from the first moment of
// the program and keeps them, so one that arrives during start-up is not lost or fatal.
Status hold_termination_signals();

// Turns held and later termination requests into the window's own close request, so a logout
// or Ctrl+C in the starting terminal runs the shutdown sequence.
void route_termination_signals_to(QWidget* window);
