#pragma once

#include <optional>
#include <string>

// Raises this process's soft limit on open files to its hard limit where the system allows it
// (a service that holds many connections would otherwise run out at the usual 1,024 while the
// system allows far more). Empty on success or where there is no such limit; else the reason.
std::string raise_open_file_limit();

// How many more files and sockets this process may open now; nullopt where the system sets no
// per-process limit that a server could reach.
std::optional<long> open_file_room();
