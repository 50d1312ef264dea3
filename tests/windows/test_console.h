#pragma once

#include <windows.h>

// A console of the test's own for as long as it lives, as norvane-cli started from a console
// has one: the test program runs without (Wine gives it a stand-in that AllocConsole must be
// rid of first). The standard handles stay where they were, so the test's output does too.
class TestConsole {
  public:
    TestConsole()
        : in_(GetStdHandle(STD_INPUT_HANDLE)),
          out_(GetStdHandle(STD_OUTPUT_HANDLE)),
          err_(GetStdHandle(STD_ERROR_HANDLE)) {
        FreeConsole();
        ok_ = AllocConsole();
        restore_handles();
    }
    ~TestConsole() {
        FreeConsole();
        restore_handles();
    }
    TestConsole(const TestConsole&) = delete;
    TestConsole& operator=(const TestConsole&) = delete;
    bool ok() const { return ok_; }

  private:
    void restore_handles() {
        SetStdHandle(STD_INPUT_HANDLE, in_);
        SetStdHandle(STD_OUTPUT_HANDLE, out_);
        SetStdHandle(STD_ERROR_HANDLE, err_);
    }
    HANDLE in_, out_, err_;
    bool ok_ = false;
};
