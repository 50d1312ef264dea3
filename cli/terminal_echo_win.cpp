#include <windows.h>

#include "cli/terminal_echo.h"

TerminalEchoOff::TerminalEchoOff() {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) return;
    terminal_ = true;
    saved_ = mode;
    SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

TerminalEchoOff::~TerminalEchoOff() {
    if (terminal_) SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), static_cast<DWORD>(saved_));
}
