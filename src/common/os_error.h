#pragma once

#include <string>

// The system's text for a C library error number, e.g. "No such file or directory".
std::string errno_text(int err);

// "{what}: {text}" for the error number the last failed call left in errno.
std::string os_error(const std::string& what);

// The system's message for a Windows error code (GetLastError, WSAGetLastError), in UTF-8
// without its line end; "error {code}" when the system has no text for it. Windows builds only.
std::string windows_error_text(unsigned long code);
