#pragma once

#include <cstddef>
#include <functional>

// Starts a detached thread with a stack of `stack_bytes` (0: the system's default). Short-lived
// threads that do little need far less than the default, and start faster with less. Throws
// std::system_error when the system refuses another thread.
void start_detached_thread(std::function<void()> body, std::size_t stack_bytes);
