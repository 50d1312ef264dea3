#pragma once

#include <string>

// The system's text for a C library error number, e.g. "No such file or directory".
std::string errno_text(int err);

// "{what}: {text}" for the error number the last failed call left in errno.
std::string os_error(const std::string& what);

// The system's message for a Windows error code (GetLastError, WSAGetLastError), in UTF-8
// without its line end; "error {code}" when the system has no text for it. Windows builds only.
std::string windows_error_text(unsigned long code);

// The code the last failed socket call left (errno; on Windows WSAGetLastError), the system's
// text for such a code, and whether a signal broke the call off (to be made again).
// clear_socket_error sets that code to 0, before a call that may fail without setting it.
long last_socket_error();
void clear_socket_error();
std::string socket_error_text(long code);
bool socket_call_interrupted(long code);
