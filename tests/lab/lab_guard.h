#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Lab tests send pings, raw ARP frames, multicast DNS and SNMP requests. They may run only
// inside the lab's scanner namespace, never in the machine's own network namespace: every lab
// test binary calls require_lab_namespace() before anything else.
namespace lab {

inline constexpr const char* SCANNER_NAMESPACE_PATH = "/run/netns/nvlab-scan";

[[noreturn]] inline void refuse_to_run(const std::string& why) {
    std::fprintf(
        stderr,
        "LAB GUARD: refusing to run the lab tests: %s.\n"
        "They send real probes and must run inside the lab's scanner namespace; start them "
        "with tests/lab/run_in_lab.sh (or `ctest -R lab.scans`).\n",
        why.c_str());
    std::fflush(stderr);
    std::_Exit(3);
}

inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

inline void require_lab_namespace() {
    struct stat self {};
    struct stat init {};
    struct stat scanner {};
    if (stat("/proc/self/ns/net", &self) != 0) refuse_to_run("cannot read /proc/self/ns/net");
    // PID 1's namespace is the machine's own. Some sandboxes hide it even from root; then the
    // check below against the lab's scanner namespace still has to pass.
    const bool init_readable = stat("/proc/1/ns/net", &init) == 0;
    if (init_readable && same_file(self, init))
        refuse_to_run("this process runs in the machine's own network namespace (that of PID 1)");
    if (stat(SCANNER_NAMESPACE_PATH, &scanner) != 0)
        refuse_to_run(std::string("the lab is not up (") + SCANNER_NAMESPACE_PATH + " is missing)");
    if (!same_file(self, scanner))
        refuse_to_run("this process is not inside the lab's scanner namespace nvlab-scan");
    std::printf("lab guard: running inside nvlab-scan (net namespace inode %lu)%s\n",
                static_cast<unsigned long>(self.st_ino),
                init_readable ? ", not the machine's own namespace"
                              : "; PID 1's namespace is unreadable here");
    std::fflush(stdout);
}

}  // namespace lab
