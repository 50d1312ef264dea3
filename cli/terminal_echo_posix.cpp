#include <termios.h>
#include <unistd.h>

#include "cli/terminal_echo.h"

TerminalEchoOff::TerminalEchoOff() {
    termios mode{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
    terminal_ = true;
    saved_ = mode.c_lflag;
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
}

TerminalEchoOff::~TerminalEchoOff() {
    termios mode{};
    if (!terminal_ || tcgetattr(STDIN_FILENO, &mode) != 0) return;
    mode.c_lflag = static_cast<tcflag_t>(saved_);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
}
