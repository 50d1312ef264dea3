// The Windows test program. Started with "--helper ..." it is instead a small child process
// that the process tests start, read and stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Copied into a test's working folder under a system program's name, this program only leaves
// a mark there ("planted-ran.txt"): the test then knows the copy was started.
bool runs_as_planted_copy() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* name = std::wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    return _wcsicmp(name, L"arp.exe") == 0 || _wcsicmp(name, L"ping.exe") == 0 ||
           _wcsicmp(name, L"cmd.exe") == 0;
}

int helper(int argc, char** argv) {
    const std::string what = argv[2];
    if (what == "lines") {
        for (int i = 3; i < argc; ++i) std::printf("%s\n", argv[i]);
        return 0;
    }
    if (what == "oem") {  // "März" as a console program writes it in code page 437 or 850
        const char text[] = "M\x84rz\r\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, sizeof text - 1, &written, nullptr);
        return 0;
    }
    if (what == "cp") {  // "März" in its console's output code page, as console programs write
        const UINT cp = GetConsoleOutputCP();
        char text[16] = {};
        const int n = WideCharToMultiByte(cp != 0 ? cp : GetOEMCP(), 0, L"M\u00e4rz\r\n", -1, text,
                                          sizeof text, nullptr, nullptr);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, n > 0 ? n - 1 : 0, &written, nullptr);
        return 0;
    }
    if (what == "leave") {  // starts a copy of itself that waits, and ends at once
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(path) + L"\" --helper wait";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(path, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &info))
            return 3;
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        return 0;
    }
    if (what == "wait") {  // says it is ready, then waits to be stopped
        std::printf("ready\n");
        std::fflush(stdout);
        Sleep(60'000);
        return 0;
    }
    return 2;
}
}  // namespace

int main(int argc, char** argv) {
    if (runs_as_planted_copy()) {
        if (std::FILE* mark = _wfopen(L"planted-ran.txt", L"w")) std::fclose(mark);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "--helper") == 0) return helper(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
