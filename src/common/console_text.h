#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

// Writes UTF-8 text to `stream` and flushes it. On Windows, a stream that is a console gets it
// as UTF-16 through WriteConsoleW, so every character shows whatever the console's code page
// (437, 850, ...); a pipe or a file gets the UTF-8 bytes. False when the write failed (errno
// says why).
bool write_stream_text(std::FILE* stream, std::string_view utf8);

// Windows: when `stream` is a console, writes `utf8` to it as UTF-16 (after what the C stream
// still holds) and says whether that went well; nullopt for any other stream, and elsewhere.
std::optional<bool> write_to_console(std::FILE* stream, std::string_view utf8);

// Sends std::cout and std::cerr through write_stream_text from now on (each write goes out at
// once, so they keep their order with the C streams). Elsewhere it changes nothing.
void route_standard_streams_as_text();
