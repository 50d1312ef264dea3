// The scan scheduler: headless scans of loopback with the real ping, reports on disk, mail to
// the test's SMTP server on 127.0.0.1:25 inside the private network namespace.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "common/diagnostic_log.h"
#include "common/text.h"
#include "core/capabilities.h"
#include "discovery/mac_vendors.h"
#include "scheduler/scheduler_manager.h"
#include "scheduler/smtp_test_server.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// 2026-12-15 10:15:00 UTC: every run of a test ends "in the same second".
const auto FIXED_NOW = std::chrono::system_clock::from_time_t(1797329700);
const std::string STAMP = "20261215_101500";

class Scheduler : public testing::Test {
  protected:
    void SetUp() override {
        Capabilities caps;
        caps.has_pdf = true;
        set_capabilities(caps);
        ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
        std::filesystem::create_directory(reports());
        DiscoverySettings::Values panel;
        panel.target = "127.0.0.1";
        panel.probe_ports = false;
        settings.set(panel);
    }
    void TearDown() override {
        scheduler.reset();
        diag_log().close();
        set_capabilities({});
    }
    std::unique_ptr<SchedulerManager>& make(DiscoveryProbes probes = DiscoveryProbes::real()) {
        SchedulerHost host{settings,
                           {maps_lock, arp, mdns},
                           std::move(probes),
                           reports().string(),
                           [] { return FIXED_NOW; },
                           {},
                           [this](const CompletedScan& scan) {
                               std::lock_guard lock(mutex);
                               completed.push_back(scan);
                           },
                           {}};
        scheduler = std::make_unique<SchedulerManager>(
            std::move(host),
            [this](const std::string& line) {
                {
                    std::lock_guard lock(mutex);
                    lines.push_back(line);
                }
                changed.notify_all();
            },
            certs.ca_file());
        return scheduler;
    }
    std::filesystem::path reports() const { return dir.path() / "reports"; }
    std::string report(const std::string& suffix) const {
        return (reports() / ("discovery_" + STAMP + suffix)).string();
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return lines;
    }
    int count(const std::string& prefix) {
        std::lock_guard lock(mutex);
        return static_cast<int>(std::count_if(
            lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; }));
    }
    bool wait_for(const std::string& prefix, int times = 1) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const auto& l) { return l.rfind(prefix, 0) == 0; }) >= times;
        });
    }

    // A mail server on 127.0.0.1:25 without TLS, as a site's relay may be.
    static SmtpTestServer::Options plain_on_port_25() {
        SmtpTestServer::Options o;
        o.port = 25;
        o.mode = "plain";
        return o;
    }

    static inline SmtpCertificates certs;
    TempDir dir;
    DiscoverySettings settings;
    std::mutex maps_lock;
    ArpMap arp;
    MdnsMap mdns;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<CompletedScan> completed;  // as the scheduler told of them
    std::unique_ptr<SchedulerManager> scheduler;
};

}  // namespace

TEST_F(Scheduler, BackToBackRunsNeverReplaceAnEarlierReportAndStopCleanly) {
    // A ping that answers at once: on a loaded machine the ping program can start later than the
    // sweep's wait for it, and a run that finds nothing saves no report.
    DiscoveryProbes probes = DiscoveryProbes::real();
    probes.ping = [](const std::string&, int) -> Result<bool> { return true; };
    make(probes)->configure(0, "csv", false);
    scheduler->start();
    ASSERT_TRUE(wait_for("Scheduled scan saved: ", 3));
    scheduler->stop();
    EXPECT_TRUE(scheduler->wait_for_loop(10s));
    const auto all = logged();
    ASSERT_GE(all.size(), 5u);
    EXPECT_EQ(all[0], "Scheduler configured: every 0 minutes, export=csv, email=False");
    EXPECT_EQ(all[1], "Scheduled scans started.");
    EXPECT_EQ(all[2], "Scheduled scan triggered.");
    EXPECT_EQ(all[3], "Scheduled scan saved: " + quoted_list({report(".csv")}));
    EXPECT_EQ(all[5], "Scheduled scan saved: " + quoted_list({report("_2.csv")}));
    EXPECT_EQ(all.back(), "Scheduled scans stopped.");
    // One file per saved line, each under its own name.
    const int saved = count("Scheduled scan saved: ");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(reports()), {}), saved);
    EXPECT_THAT(read_text(report("_2.csv")), HasSubstr("127.0.0.1"));
    // Each run that ended was told of, with what it scanned and found.
    std::lock_guard lock(mutex);
    ASSERT_GE(completed.size(), static_cast<std::size_t>(saved));
    for (const CompletedScan& scan : completed) {
        EXPECT_EQ(scan.range, "127.0.0.1");
        EXPECT_EQ(scan.addresses, 1u);
        ASSERT_EQ(scan.hosts.size(), 1u);
        EXPECT_EQ(scan.hosts[0].ip, "127.0.0.1");
        EXPECT_LE(scan.started, scan.ended);
    }
}

TEST_F(Scheduler, AStopDuringTheWaitEndsTheLoopAtOnce) {
    make()->configure(1, "csv", false);
    scheduler->start();
    ASSERT_TRUE(wait_for("Scheduled scan saved: "));
    const auto before = std::chrono::steady_clock::now();
    scheduler->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2500ms);
    EXPECT_TRUE(scheduler->wait_for_loop(10s));
    EXPECT_EQ(count("Scheduled scan triggered."), 1);
    EXPECT_EQ(logged().back(), "Scheduled scans stopped.");
}

TEST_F(Scheduler, TargetsThatGiveNoAddressAbortTheRunWithTheirLine) {
    const struct {
        const char* target;
        std::vector<std::string> lines;
    } cases[] = {
        {"  ",
         {"Scheduled scan aborted: no target range configured in Discovery target field.",
          "Scheduled run found no results."}},
        {"printer.local",
         {"Scheduled scan aborted: could not parse target range.",
          "Scheduled run found no results."}},
        {"10.0.0.0/8",
         {"Scheduled scan aborted: could not parse target range.",
          "Range too large: 16777214 addresses; the limit is 1048576.",
          "Scheduled run found no results."}},
    };
    make();
    for (const auto& c : cases) {
        settings.update([&](auto& v) { v.target = c.target; });
        {
            std::lock_guard lock(mutex);
            lines.clear();
        }
        scheduler->run_now();
        std::vector<std::string> expected{"Running scheduled scan now..."};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(logged(), expected) << c.target;
    }
    EXPECT_TRUE(std::filesystem::is_empty(reports()));
}

TEST_F(Scheduler, RunNowWritesTheCsvAndThePdfOnlyWhenTheLastStartAskedForIt) {
    make()->run_now();
    EXPECT_THAT(logged(), ElementsAre("Running scheduled scan now...",
                                      "Run saved: " + quoted_list({report(".csv")})));
    scheduler->configure(60, "pdf", true);  // Run Now mails by the panel's box, not this
    scheduler->run_now();
    EXPECT_THAT(logged(), testing::Contains("Run saved: " +
                                            quoted_list({report("_2.csv"), report("_2.pdf")})));
    EXPECT_TRUE(std::filesystem::exists(report("_2.pdf")));
    EXPECT_EQ(count("Email"), 0);
}

TEST_F(Scheduler, AHeadlessScanTakesMacsAndNamesFromTheLastInteractiveScan) {
    settings.update([](auto& v) {
        v.target = "127.0.0.1-2";
        v.probe_ports = true;
        v.snmp_auto = true;
    });
    Capabilities caps = capabilities();
    caps.has_snmp = true;
    set_capabilities(caps);
    {
        std::lock_guard lock(maps_lock);
        arp = {{"127.0.0.1", "b8:27:eb:00:00:01"}, {"10.9.9.9", "aa:bb:cc:00:00:09"}};
        mdns = {{"127.0.0.1", "printer.local"}};
    }
    // The real ping program: the sweep waits for each answer however busy the machine.
    DiscoveryProbes probes = DiscoveryProbes::real();
    probes.probe_ports = [](const std::string&) { return std::vector<int>{22, 80}; };
    probes.snmp_poll = [](const std::string& ip, const std::string&, const std::string&) {
        return std::optional<SnmpInfo>(SnmpInfo{{"sysName", "host-" + ip}});
    };
    auto records = make(probes)->_run_headless_scan(std::make_shared<StopEvent>());
    ASSERT_EQ(records.size(), 2u);
    std::sort(records.begin(), records.end(), [](auto& a, auto& b) { return a.ip < b.ip; });
    EXPECT_EQ(records[0].mac, "b8:27:eb:00:00:01");
    ASSERT_TRUE(MacVendors::of("b8:27:eb:00:00:01"));  // a block the registry names...
    EXPECT_EQ(records[0].vendor, std::nullopt);        // ...but a scheduled record names none
    EXPECT_EQ(records[0].mdns_name, "printer.local");
    EXPECT_EQ(records[1].ip, "127.0.0.2");
    EXPECT_EQ(records[1].mac, std::nullopt);
    EXPECT_EQ(records[1].mdns_name, std::nullopt);
    for (const HostRecord& host : records) {
        EXPECT_EQ(host.ports, (std::vector<int>{22, 80}));
        ASSERT_TRUE(host.snmp);
        EXPECT_EQ(host.snmp->front().second, "host-" + host.ip);
        EXPECT_EQ(host.evidence, std::vector<std::string>{"icmp"});
    }
    EXPECT_TRUE(logged().empty());  // a headless scan writes no line of its own, SNMP's neither
    std::lock_guard lock(maps_lock);
    EXPECT_EQ(arp.size(), 2u);  // the last interactive scan's maps are read, not replaced
    EXPECT_EQ(mdns.size(), 1u);
}

// With the fast sweep chosen a run sends the echo requests itself: every host carries its
// evidence and round trip, and the window's last maps stay those of its last interactive scan.
TEST_F(Scheduler, AFastSweepRunGivesEvidenceAndRoundTripsAndLeavesTheLastMapsAlone) {
    settings.update([](auto& v) {
        v.target = "127.0.0.1-3";
        v.fast_sweep = true;
    });
    {
        std::lock_guard lock(maps_lock);
        arp = {{"10.9.9.9", "aa:bb:cc:00:00:09"}};
    }
    make()->run_now();
    ASSERT_EQ(completed.size(), 1u) << testing::PrintToString(logged());
    const auto& hosts = completed[0].hosts;
    ASSERT_EQ(hosts.size(), 3u);
    for (const auto& host : hosts) {
        EXPECT_THAT(host.evidence, ElementsAre("icmp")) << host.ip;
        EXPECT_TRUE(host.rtt_ms.has_value()) << host.ip;
    }
    EXPECT_EQ(hosts[0].ip, "127.0.0.1");  // the fast engine lists in address order
    EXPECT_EQ(logged().back(), "Run saved: " + quoted_list({report(".csv")}));
    std::lock_guard lock(maps_lock);
    EXPECT_EQ(arp.size(), 1u);
}

TEST_F(Scheduler, ARunThatCouldNotSendAPingSaysWhy) {
    DiscoveryProbes probes = DiscoveryProbes::real();
    probes.ping = [](const std::string&, int) -> Result<bool> {
        return Failure{"cannot start 'ping': No such file or directory"};
    };
    make(probes)->run_now();
    EXPECT_THAT(logged(), ElementsAre("Running scheduled scan now...",
                                      "Scheduled scan failed: no ping could be sent: cannot start "
                                      "'ping': No such file or directory",
                                      "Scheduled run found no results."));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(reports()), {}), 0);
    EXPECT_TRUE(completed.empty());  // a refused sweep is no completed scan
}

TEST_F(Scheduler, AScheduledRunMailsItsFirstReportAndAReportNeverWrittenFailsPlainly) {
    SmtpTestServer server(plain_on_port_25(), certs);
    ASSERT_TRUE(make()->emailer.configure("127.0.0.1", "25", "", false));
    scheduler->set_mail_addresses("reports@example.org", {"noc@example.org"});
    scheduler->configure(1, "both", true, "reports@example.org",
                         std::vector<std::string>{"noc@example.org"});
    scheduler->start();
    ASSERT_TRUE(wait_for("Email sent to "));
    scheduler->stop();
    EXPECT_EQ(logged()[4],
              "Scheduled scan saved: " + quoted_list({report(".csv"), report(".pdf")}));
    EXPECT_EQ(logged()[5],
              "Email sent to ['noc@example.org'] with attachment discovery_" + STAMP + ".csv");
    const auto sessions = server.sessions(1);
    ASSERT_EQ(sessions.size(), 1u);
    const auto& message = sessions[0]["messages"][0]["message"];
    EXPECT_EQ(message["headers"][2][1], "Norvane Report " + STAMP);

    // The reports folder is gone: the CSV cannot be written, is listed all the same, and its
    // mail fails on the missing file rather than sending anything.
    std::filesystem::remove_all(reports());
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }
    scheduler->configure(1, "csv", true, "reports@example.org",
                         std::vector<std::string>{"noc@example.org"});
    scheduler->start();
    ASSERT_TRUE(wait_for("Scheduled email failed."));
    scheduler->stop();
    const auto all = logged();
    EXPECT_EQ(all[3], "Scheduled scan saved: " + quoted_list({report("_2.csv")}));
    EXPECT_EQ(all[4], "Since the run of 2026-12-15 10:15:00 UTC: No changes.");
    EXPECT_EQ(all[5], "Email send failed: cannot open '" + report("_2.csv") +
                          "': No such file or directory");
    EXPECT_EQ(all[6], "Scheduled email failed.");
    EXPECT_EQ(server.sessions(1).size(), 1u);  // the failure came before any connection
}

// Each run says in its mail what changed since the run before; a run that changed nothing
// can go unmailed.
TEST_F(Scheduler, EachRunMailsWhatChangedSinceTheRunBefore) {
    SmtpTestServer server(plain_on_port_25(), certs);
    auto answering = std::make_shared<std::set<std::string>>(
        std::set<std::string>{"127.0.0.1", "127.0.0.2", "127.0.0.3"});
    auto lock = std::make_shared<std::mutex>();
    DiscoveryProbes probes = DiscoveryProbes::real();
    probes.ping = [answering, lock](const std::string& ip, int) -> Result<bool> {
        std::lock_guard held(*lock);
        return answering->count(ip) > 0;
    };
    probes.netbios_port = 0;
    settings.update([](auto& v) {
        v.target = "127.0.0.1-4";
        v.email_on_complete = true;
    });
    ASSERT_TRUE(make(probes)->emailer.configure("127.0.0.1", "25", "", false));
    scheduler->set_mail_addresses("reports@example.org", {"noc@example.org"});
    const auto bodies = [&](std::size_t n) {
        std::vector<std::string> out;
        for (const auto& session : server.sessions(n))
            out.push_back(decoded(session["messages"][0]["message"]["parts"][0]["payload_b64"]));
        std::sort(out.begin(), out.end());  // the files' order is not the sends'
        return out;
    };
    scheduler->run_now();  // the first run: nothing to compare with
    ASSERT_THAT(bodies(1), ElementsAre("Attached discovery report."));
    {
        std::lock_guard held(*lock);
        *answering = {"127.0.0.1", "127.0.0.4"};
    }
    scheduler->run_now();
    EXPECT_THAT(bodies(2),
                testing::Contains("Attached discovery report.\r\n\r\nChanges since the run "
                                  "of 2026-12-15 10:15:00 UTC: 1 new device: "
                                  "127.0.0.4; 2 gone: 127.0.0.2, 127.0.0.3"));
    EXPECT_EQ(count("Since the run of 2026-12-15 10:15:00 UTC: 1 new device: 127.0.0.4; 2 gone"),
              1);
    // Nothing changed, and only changes are mailed: no third mail.
    scheduler->set_mail_only_changes(true);
    scheduler->run_now();
    EXPECT_EQ(count("Nothing changed since the run of 2026-12-15 10:15:00 UTC: no mail."), 1);
    EXPECT_EQ(server.sessions(3).size(), 2u);
}

TEST_F(Scheduler, OneStopEndsTheLoopAndEveryRunNowAndAStoppedLoopNeverRunsAgain) {
    // Pings wait at a gate the test opens, so the first loop is caught in its scan.
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool open = false;
    std::atomic<int> pings{0};
    DiscoveryProbes probes = DiscoveryProbes::real();
    probes.ping = [&](const std::string&, int) {
        ++pings;
        std::unique_lock lock(gate_mutex);
        gate_changed.wait_for(lock, 10s, [&] { return open; });
        return true;
    };
    make(probes)->configure(1, "csv", false);
    scheduler->start();
    ASSERT_TRUE(wait_for("Scheduled scan triggered."));
    scheduler->stop();     // the loop is in its scan: stop gives up waiting after 2 s
    scheduler->run_now();  // the stop stands: no pinger, no result
    EXPECT_EQ(logged().back(), "Scheduled run found no results.");

    scheduler->start();  // a new loop, while the old one still scans
    ASSERT_TRUE(wait_for("Scheduled scan triggered.", 2));
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_changed.notify_all();
    ASSERT_TRUE(wait_for("Scheduled scan saved: "));
    scheduler->stop();
    EXPECT_TRUE(scheduler->wait_for_loop(10s));  // both loops have ended
    EXPECT_EQ(count("Scheduled scan triggered."), 2);
}

// Stop ends a Run Now begun before the first start too, and a manager that goes waits for the
// Run Now calls still going. Their pings wait at a gate, so without a stop each sweep of 200
// addresses would take ten seconds.
TEST_F(Scheduler, AStopEndsEveryRunNowAndTheManagerWaitsForThemBeforeItGoes) {
    settings.update([](auto& v) { v.target = "127.0.0.1-200"; });
    std::mutex gate_mutex;
    std::condition_variable gate_changed;
    bool open = false;
    std::atomic<int> pings{0}, returned{0};
    DiscoveryProbes probes = DiscoveryProbes::real();
    probes.ping = [&](const std::string&, int) {
        ++pings;
        std::unique_lock lock(gate_mutex);
        gate_changed.wait_for(lock, 20s, [&] { return open; });
        ++returned;
        return true;
    };
    SchedulerManager* manager = make(probes).get();
    manager->configure(60, "csv", false);

    std::thread early([manager] { manager->run_now(); });  // before the first start
    ASSERT_TRUE(wait_for("Running scheduled scan now..."));
    manager->start();
    manager->stop();
    EXPECT_TRUE(manager->wait_for_loop(5s));
    EXPECT_EQ(count("Scheduled run found no results."), 1);
    early.join();

    manager->start();
    std::thread late([manager] { manager->run_now(); });
    ASSERT_TRUE(wait_for("Running scheduled scan now...", 2));
    scheduler.reset();  // waits for the Run Now
    EXPECT_EQ(count("Scheduled run found no results."), 2);
    late.join();

    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate_changed.notify_all();
    for (int i = 0; i < 500 && returned < pings; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(returned, pings);  // no pinger is left using this test's gate
}
