// Every way of sweeping lists exactly the hosts that answer, on a machine made busy by the
// test: a host that answers 300 ms late is listed, a dead address and an address a router
// calls unreachable are not. The engines, Run Now and a scheduled run here; `scan --every`'s
// metrics page through norvane-cli. (The window's paths: lab_window_test.cpp.)
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/stop_event.h"
#include "discovery/discovery_engine.h"
#include "discovery/fast_discovery.h"
#include "discovery/range_parser.h"
#include "lab/lab_layout.h"
#include "scheduler/scheduler_manager.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

std::set<std::string> addresses(const std::vector<HostRecord>& hosts) {
    std::set<std::string> out;
    for (const auto& h : hosts) out.insert(h.ip);
    return out;
}

DiscoverySettings::Values timing_settings(bool fast) {
    DiscoverySettings::Values v;
    v.target = lab::TIMING_RANGE;
    v.timeout_text = lab::TIMING_TIMEOUT_MS;
    v.prescan = false;
    v.probe_ports = false;
    v.fast_sweep = fast;
    return v;
}

// One interactive scan by either engine, its results as its finish hands them over.
std::vector<HostRecord> engine_scan(bool fast) {
    DiscoverySettings settings;
    settings.set(timing_settings(fast));
    StopEvent stop;
    std::mutex maps_lock;
    ArpMap arp;
    MdnsMap mdns;
    std::vector<HostRecord> results;
    DiscoveryContext ctx{settings,
                         stop,
                         {maps_lock, arp, mdns},
                         [](const std::string&) {},
                         [](std::function<void()> task) { task(); },
                         [](const HostRecord&) {},
                         [&results](std::vector<HostRecord> found) { results = std::move(found); },
                         true,
                         false};
    const auto ips = parse_target_range(lab::TIMING_RANGE);
    if (fast) {
        const auto engine = fast_discovery_worker(ips, ctx, {}, [](const std::string&) {});
        EXPECT_TRUE(engine) << engine.error();
    } else {
        const Status looked = discovery_worker(ips, ctx);
        EXPECT_TRUE(looked) << looked.error();
    }
    return results;
}

// A scheduler over the timing network whose completed scans the test collects.
struct ScheduledScans {
    explicit ScheduledScans(bool fast) {
        settings.set(timing_settings(fast));
        std::filesystem::create_directory(dir / "reports");
        scheduler = std::make_unique<SchedulerManager>(
            SchedulerHost{settings,
                          {maps_lock, arp, mdns},
                          DiscoveryProbes::real(),
                          (dir / "reports").string(),
                          [] { return std::chrono::system_clock::now(); },
                          {},
                          [this](const CompletedScan& scan) {
                              {
                                  std::lock_guard lock(mutex);
                                  completed.push_back(scan);
                              }
                              changed.notify_all();
                          },
                          {}},
            [this](const std::string& line) {
                std::lock_guard lock(mutex);
                lines.push_back(line);
            });
    }
    bool wait_for_runs(std::size_t n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 120s, [&] { return completed.size() >= n; });
    }

    TempDir dir;
    DiscoverySettings settings;
    std::mutex maps_lock;
    ArpMap arp;
    MdnsMap mdns;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<CompletedScan> completed;
    std::vector<std::string> lines;
    std::unique_ptr<SchedulerManager> scheduler;
};

// The addresses of norvane_host_up on a metrics page.
std::set<std::string> hosts_up_on(const std::string& page) {
    std::set<std::string> out;
    static const std::regex up(R"(^norvane_host_up\{[^}]*address="([^"]+)\"[^}]*\} 1$)");
    for (const auto& line : lab::split_lines(page)) {
        std::smatch m;
        if (std::regex_match(line, m, up)) out.insert(m[1]);
    }
    return out;
}

}  // namespace

TEST(LabTiming, BothEnginesListExactlyTheHostsThatAnswerOnABusyMachine) {
    const lab::BusyLoops busy;
    for (int round = 1; round <= 3; ++round) {
        for (const bool fast : {false, true}) {
            EXPECT_EQ(addresses(engine_scan(fast)), lab::TIMING_UP)
                << (fast ? "fast" : "classic") << " engine, round " << round;
        }
    }
}

TEST(LabTiming, RunNowAndScheduledRunsListExactlyTheHostsThatAnswerOnABusyMachine) {
    const lab::BusyLoops busy;
    for (const bool fast : {false, true}) {
        const std::string engine = fast ? "fast" : "classic";
        ScheduledScans scans(fast);
        scans.scheduler->run_now();
        scans.scheduler->run_now();
        ASSERT_TRUE(scans.wait_for_runs(2)) << engine;
        scans.scheduler->configure(0, "csv", false);  // runs back to back
        scans.scheduler->start();
        ASSERT_TRUE(scans.wait_for_runs(4)) << engine;
        scans.scheduler->stop();
        ASSERT_TRUE(scans.scheduler->wait_for_loop(120s)) << engine;
        std::lock_guard lock(scans.mutex);
        for (std::size_t i = 0; i < scans.completed.size(); ++i) {
            EXPECT_EQ(addresses(scans.completed[i].hosts), lab::TIMING_UP)
                << engine << " run " << i + 1;
            for (const auto& host : scans.completed[i].hosts) {
                EXPECT_FALSE(host.evidence.empty()) << engine << " " << host.ip;
                if (fast && host.ip != "198.18.3.2") {  // the scanner's own address has no MAC
                    EXPECT_TRUE(host.mac.has_value()) << "the fast run's ARP sweep: " << host.ip;
                }
            }
        }
    }
}

// `scan --every` feeding Prometheus: the page of each run lists the late host too, by either
// engine (the fast one by default).
TEST(LabTiming, TheEveryPageListsExactlyTheHostsThatAnswerOnABusyMachine) {
    const lab::BusyLoops busy;
    const TempDir dir;
    const std::string log = (dir / "norvane.log").string();
    for (const char* engine : {"fast", "classic"}) {
        // The program serves each completed run; the shell reads the page until it holds a
        // run's hosts (30 s at most), then stops the program with SIGTERM (a background job of
        // a script ignores SIGINT) and prints the page. Reports go to a folder of the test's.
        // Each engine in a folder of its own: a scanner serves the saved page of the last run
        // in its folder until its own first run ends.
        const std::string command =
            "mkdir -p " + dir.path().string() + "/" + engine + "; cd " + dir.path().string() + "/" +
            engine + "; '" NORVANE_CLI "' scan " + lab::TIMING_RANGE + " --engine " + engine +
            " --every 0 --no-ports --no-prescan --timeout " + lab::TIMING_TIMEOUT_MS +
            " -q --log " + log +
            " --metrics-listen 127.0.0.1:9156 --allow 127.0.0.0/8 >/dev/null & pid=$!; "
            "for i in $(seq 150); do sleep 0.2; "
            "page=$(/usr/bin/python3 -c 'import urllib.request as u; "
            "print(u.urlopen(\"http://127.0.0.1:9156/metrics\", timeout=5).read().decode())' "
            "2>/dev/null) && case $page in *norvane_host_up*) break;; esac; done; "
            "kill -TERM $pid; wait $pid; echo \"$page\"";
        const auto r = lab::run_command(
            "timeout 120 bash -c '" + std::regex_replace(command, std::regex("'"), "'\\''") + "'");
        EXPECT_EQ(hosts_up_on(r.output), lab::TIMING_UP) << engine << "\n" << r.output;
    }
}
