#pragma once

#include <string>

// One line naming the operating system with its release and version, e.g.
// "Linux 6.1.0-13-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.55-1 (2023-09-29) x86_64" or
// "Windows 10.0.19045 x64".
std::string platform_name();
