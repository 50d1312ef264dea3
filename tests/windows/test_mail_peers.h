#pragma once

// The SMTP servers scripts/test-windows.sh starts (tests/windows/peers.sh), as the Windows tests
// find them, and the test CA put where Windows keeps a site's own CA.
#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

inline std::string test_variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The sessions (one JSON file each) an SMTP server of the tests recorded in `folder`.
inline std::vector<std::filesystem::path> mail_sessions(const std::string& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".json") found.push_back(entry.path());
    return found;
}

// The test CA (PEM) into the user's trusted roots, as a site deploys its own CA to its machines.
inline void trust_test_ca(const std::string& pem_file) {
    const std::string pem = read_file(pem_file);
    DWORD size = 0;
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                                     nullptr, nullptr));
    std::vector<BYTE> der(size);
    ASSERT_TRUE(CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size,
                                     nullptr, nullptr));
    ASSERT_TRUE(CertAddEncodedCertificateToSystemStoreW(L"ROOT", der.data(), size))
        << GetLastError();
}
