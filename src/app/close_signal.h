#pragma once

class QWidget;

// Turns a termination request from outside (SIGTERM, SIGINT, SIGHUP) into the window's own
// close request, so a logout or Ctrl+C in the starting terminal runs the shutdown sequence.
void route_termination_signals_to(QWidget* window);
