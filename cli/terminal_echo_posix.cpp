#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>

#include "cli/terminal_echo.h"

namespace {

// The signals that end a program at a prompt: Ctrl-C, Ctrl-\, a closed terminal, kill.
constexpr std::array ENDING_SIGNALS{SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// Set before the handlers are installed and only read by them.
termios mode_before{};
std::array<struct sigaction, ENDING_SIGNALS.size()> action_before{};
std::array<bool, ENDING_SIGNALS.size()> handled{};

// Gives the terminal its echo back, then lets the signal do what it did before (end the program).
extern "C" void restore_echo_and_reraise(int sig) {
    tcsetattr(STDIN_FILENO, TCSANOW, &mode_before);
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i)
        if (ENDING_SIGNALS[i] == sig) sigaction(sig, &action_before[i], nullptr);
    raise(sig);
}

}  // namespace

TerminalEchoOff::TerminalEchoOff() {
    termios mode{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &mode) != 0) return;
    terminal_ = true;
    saved_ = mode.c_lflag;
    mode_before = mode;
    // A signal that ends the program at the prompt must not leave the terminal without echo;
    // a signal the program ignores (started under nohup) stays ignored.
    struct sigaction restore {};
    restore.sa_handler = restore_echo_and_reraise;
    sigemptyset(&restore.sa_mask);
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i) {
        handled[i] = sigaction(ENDING_SIGNALS[i], nullptr, &action_before[i]) == 0 &&
                     action_before[i].sa_handler != SIG_IGN &&
                     sigaction(ENDING_SIGNALS[i], &restore, nullptr) == 0;
    }
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
}

TerminalEchoOff::~TerminalEchoOff() {
    termios mode{};
    if (!terminal_) return;
    if (tcgetattr(STDIN_FILENO, &mode) == 0) {
        mode.c_lflag = static_cast<tcflag_t>(saved_);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &mode);
    }
    for (std::size_t i = 0; i < ENDING_SIGNALS.size(); ++i)
        if (handled[i]) sigaction(ENDING_SIGNALS[i], &action_before[i], nullptr);
}
