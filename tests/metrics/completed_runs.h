#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "discovery/completed_scan.h"
#include "discovery/range_parser.h"

// A run of `range` that ended at `ended` after 30 seconds and found the hosts `up`, each by its
// echo.
inline CompletedScan completed_run(const std::string& range, const std::vector<std::string>& up,
                                   std::chrono::system_clock::time_point ended) {
    CompletedScan run;
    run.range = range;
    run.addresses = parse_target_range(range).size();
    run.started = ended - std::chrono::seconds(30);
    run.ended = ended;
    for (const auto& ip : up) {
        HostRecord host;
        host.ip = ip;
        host.evidence = {"icmp"};
        run.hosts.push_back(host);
    }
    return run;
}
