#include <windows.h>

#include <memory>
#include <system_error>

#include "common/native_thread.h"

namespace {
DWORD WINAPI run(LPVOID arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();
    return 0;
}
}  // namespace

void start_detached_thread(std::function<void()> body, std::size_t stack_bytes) {
    auto* arg = new std::function<void()>(std::move(body));
    HANDLE thread =
        CreateThread(nullptr, stack_bytes, run, arg, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        delete arg;
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot start a thread");
    }
    CloseHandle(thread);
}
