#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// Runs the current test again in a child of this program that has a console of its own, as
// norvane-cli started from a console has (the test program runs without one): true in that
// child, where the test goes on; false here, where the child's result has been checked. The
// test program's own console state is never touched.
inline bool in_a_console_of_its_own() {
    if (std::getenv("NORVANE_TEST_IN_CONSOLE")) return true;
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::wstring line =
        L"\"" + std::wstring(program) + L"\" " + std::wstring(filter.begin(), filter.end());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
        ADD_FAILURE() << "cannot create a pipe";
        return false;
    }
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    SetEnvironmentVariableW(L"NORVANE_TEST_IN_CONSOLE", L"1");
    const bool started = CreateProcessW(program, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info);
    SetEnvironmentVariableW(L"NORVANE_TEST_IN_CONSOLE", nullptr);
    CloseHandle(write_end);
    if (!started) {
        CloseHandle(read_end);
        ADD_FAILURE() << "cannot start the test in a console of its own: " << GetLastError();
        return false;
    }
    std::string output;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0)
        output.append(buffer, n);
    CloseHandle(read_end);
    WaitForSingleObject(info.hProcess, 60'000);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    EXPECT_EQ(code, 0u) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return false;
}
