// The Windows test program. Started with "--helper ..." it is instead a small child process
// that the process tests start, read and stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace {
int helper(int argc, char** argv) {
    const std::string what = argv[2];
    if (what == "lines") {
        for (int i = 3; i < argc; ++i) std::printf("%s\n", argv[i]);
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
    if (argc >= 3 && std::strcmp(argv[1], "--helper") == 0) return helper(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
