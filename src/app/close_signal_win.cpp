#include "app/close_signal.h"

// A GUI program on Windows gets WM_CLOSE from the system, which already reaches closeEvent.
void route_termination_signals_to(QWidget*) {}
