#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

// What a shell command line of the test's own making printed on standard output, and its exit
// status (-1 when it did not end normally).
struct CommandOutput {
    int status = -1;
    std::string out;
};

inline CommandOutput command_output(const std::string& command) {
    CommandOutput result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), pipe)) result.out += buf.data();
    const int status = pclose(pipe);
    if (status != -1 && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}
