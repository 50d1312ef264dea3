#pragma once

#include <string>

struct DriveProfile {
    std::string letter;
    std::string path;
    std::string user;
    std::string pass;  // transient: never written to the vault file
};
