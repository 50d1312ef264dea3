/*
 * Runs snmpd as a child process for the life of the object: the constructor picks a port, writes
 * the configuration and forks, and the destructor ends the child and waits for it. The constructor
 * does not wait for the daemon to answer.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/temp_dir.h"

// A real snmpd on a free UDP port of 127.0.0.1, with the configuration lines given.
class LoopbackSnmpd {
  public:
    explicit LoopbackSnmpd(const std::string& config_lines) {
        port_ = free_udp_port();
        write_file(dir_ / "snmpd.conf",
                   "agentAddress udp:127.0.0.1:" + std::to_string(port_) + "\n" + config_lines);
        pid_ = fork();
        if (pid_ == 0) {
            const std::string conf = (dir_ / "snmpd.conf").string(),
                              log = (dir_ / "snmpd.log").string(),
                              pidfile = (dir_ / "snmpd.pid").string();
            // -f keeps snmpd in the foreground, so pid_ stays the daemon's own and SIGTERM reaches
            // it.
            execlp("snmpd", "snmpd", "-f", "-C", "-c", conf.c_str(), "-Lf", log.c_str(), "-p",
                   pidfile.c_str(), "-I", "-smux", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~LoopbackSnmpd() {
        // A failed fork leaves -1, and kill(-1) would signal every process the user may signal.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    int port() const { return port_; }

  private:
    static int free_udp_port() {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // bind was given port 0, so the system's choice is read back.
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

    TempDir dir_;
    int port_ = 0;
    pid_t pid_ = -1;
};
