#pragma once

#include "common/result.h"

// Readies the system's sockets for the whole process, once (socket_calls_posix.cpp,
// socket_calls_win.cpp): Winsock 2.2 on Windows, nothing elsewhere. Every call that opens a
// socket or looks up an address makes it first, and so must a library that opens sockets of
// its own (net-snmp). A failure says "WSAStartup: {reason}" and leaves its code for
// last_socket_error (common/os_error.h).
Status start_sockets();
