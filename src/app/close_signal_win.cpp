#include "app/close_signal.h"

// A GUI program on Windows gets WM_CLOSE from the system, which already reaches closeEvent.
Status hold_termination_signals() {
    return {};
}

void route_termination_signals_to(QWidget*) {}
