#include <windows.h>

#include "cli/terminal_echo.h"

namespace {

// Set before the handler is added and only read by it.
DWORD mode_before = 0;

// Ctrl-C or Ctrl-Break at the prompt: the console gets its echo back, then the next handler
// (the system's, which ends the program) runs.
BOOL WINAPI restore_echo(DWORD) {
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), mode_before);
    return FALSE;
}

}  // namespace

TerminalEchoOff::TerminalEchoOff() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    terminal_ = true;
    saved_ = mode;
    mode_before = mode;
    SetConsoleCtrlHandler(restore_echo, TRUE);
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

TerminalEchoOff::~TerminalEchoOff() {
    if (!terminal_) return;
    SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(saved_));
    SetConsoleCtrlHandler(restore_echo, FALSE);
}
