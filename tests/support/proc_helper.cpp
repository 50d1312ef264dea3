// A small program the tests start as a real child process. Usage: norvane_proc_helper MODE ...
//   lines N                print "line 0" .. "line N-1"
//   args A...              print each argument as "[A]"
//   whitespace             blank, space-only, padded, CR LF, lone CR and undecodable lines
//   ignore-term SECONDS    ignore SIGTERM, print "ready", sleep
//   grandchild SECONDS     start a child that ignores SIGTERM and keeps the output open,
//                          print "child {pid}", then sleep
//   sleep SECONDS          print "ready", sleep
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}
void sleep_seconds(const char* arg) {
    const double s = std::atof(arg);
    usleep(static_cast<useconds_t>(s * 1e6));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string mode = argv[1];
    if (mode == "lines" && argc > 2) {
        const long n = std::atol(argv[2]);
        for (long i = 0; i < n; ++i) std::printf("line %ld\n", i);
        return 0;
    }
    if (mode == "args") {
        for (int i = 2; i < argc; ++i) std::printf("[%s]\n", argv[i]);
        return 0;
    }
    if (mode == "whitespace") {
        say("first\n\n   \n  leading kept\ntrailing dropped \t \nwindows\r\nold mac\rlast "
            "unterminated");
        std::fputs("\nbad \xff\xfe bytes\n", stderr);
        return 0;
    }
    if (mode == "ignore-term" && argc > 2) {
        signal(SIGTERM, SIG_IGN);
        say("ready\n");
        sleep_seconds(argv[2]);
        return 0;
    }
    if (mode == "grandchild" && argc > 2) {
        const pid_t child = fork();
        if (child == 0) {
            signal(SIGTERM, SIG_IGN);
            for (int i = 0; i < 600; ++i) {
                say("child alive\n");
                usleep(100'000);
            }
            _exit(0);
        }
        std::printf("child %d\n", static_cast<int>(child));
        std::fflush(stdout);
        sleep_seconds(argv[2]);
        return 0;
    }
    if (mode == "sleep" && argc > 2) {
        say("ready\n");
        sleep_seconds(argv[2]);
        return 0;
    }
    return 2;
}
