#pragma once

// While it lives, characters typed at the terminal on standard input are not shown. Does
// nothing when standard input is no terminal.
class TerminalEchoOff {
  public:
    TerminalEchoOff();
    ~TerminalEchoOff();
    TerminalEchoOff(const TerminalEchoOff&) = delete;
    TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;
    bool is_terminal() const { return terminal_; }

  private:
    bool terminal_ = false;
    unsigned long saved_ = 0;
};
