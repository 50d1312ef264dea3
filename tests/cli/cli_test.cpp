// norvane-cli as a technician runs it. Scans only sweep loopback, without the pre-scan.
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <sstream>

#include <nlohmann/json.hpp>

#include "agent/agent_server.h"
#include "support/command_output.h"
#include "support/loopback_listener.h"
#include "support/temp_dir.h"

using testing::HasSubstr;

namespace {

struct Result {
    int status;
    std::string out, err;
};

// norvane-cli run in `dir`, its diagnostic log in dir/state/norvane; `env` adds variables
// ("PATH=/nonexistent").
Result cli(const std::string& args, const TempDir& dir, const std::string& env = "") {
    const std::string err_file = (dir / "stderr.txt").string();
    const std::string d = dir.path().string();
    const auto run = command_output("cd '" + d + "' && XDG_STATE_HOME='" + d + "/state' " + env +
                                    " '" NORVANE_CLI "' " + args + " 2>'" + err_file + "'");
    return {run.status, run.out, read_file(err_file)};
}

// `file` checked against the published schema of the scan document by python3-jsonschema
// (`lines`: one host per line, as --jsonl writes): "valid\n" or the violations.
std::string schema_check(const std::filesystem::path& file, bool lines = false) {
    return command_output("/usr/bin/python3 '" TEST_SOURCE_DIR
                          "/support/validate_json.py' '" TEST_SOURCE_DIR
                          "/../docs/scan-schema.json' '" +
                          file.string() + "'" + (lines ? " --lines" : "") + " 2>&1")
        .out;
}

}  // namespace

TEST(Cli, HelpForOneCommandEndsWithTheExitStatuses) {
    TempDir dir;
    for (const std::string args : {"help scan", "scan --help", "scan 10.0.0.0/8 -h"}) {
        const auto r = cli(args, dir);
        EXPECT_EQ(r.status, 0) << args;
        EXPECT_TRUE(r.out.starts_with("  scan RANGE [OPTIONS]\n")) << args << r.out;
        EXPECT_THAT(r.out, HasSubstr("--tcp-probe PORTS")) << args;
        EXPECT_THAT(r.out, testing::Not(HasSubstr("smtp-password --user"))) << args;
        EXPECT_THAT(r.out, HasSubstr("\nRANGE: ")) << args;
        EXPECT_THAT(r.out, testing::EndsWith("(the\nreports asked for are still written).\n"))
            << args;
    }
    const auto expand = cli("expand --help", dir);
    EXPECT_EQ(expand.out.substr(0, expand.out.find('\n')),
              "  expand RANGE        print the addresses of a range, one per line");
    const auto all = cli("--help", dir);
    for (const char* section : {"  expand RANGE", "  scan RANGE", "  smtp-password --user",
                                "  agent serve", "  help [COMMAND]", "Exit status: "})
        EXPECT_THAT(all.out, HasSubstr(section));
}

TEST(Cli, ExpandPrintsAddressesOrTheReason) {
    TempDir dir;
    const auto ok = cli("expand 192.168.1.10-12", dir);
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "192.168.1.10\n192.168.1.11\n192.168.1.12\n");
    const auto refused = cli("expand 10.0.0.0/8", dir);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "norvane-cli: Range too large: 16777214 addresses; the limit is 1048576.\n");
}

TEST(Cli, BadArgumentsExitTwoWithAMessage) {
    TempDir dir;
    for (const std::string args :
         {"", "frobnicate", "scan", "scan 127.0.0.1 --bogus", "scan 127.0.0.1 --timeout",
          "scan 127.0.0.1 --snmp-version 3", "scan 10.0.0.5-3", "scan 127.0.0.1 --engine slow",
          "scan 127.0.0.1 --rate 0", "scan 127.0.0.1 --rate abc", "scan 127.0.0.1 --retries 11",
          "scan 127.0.0.1 --jobs 0", "scan 127.0.0.1 --json", "scan 127.0.0.1 --every 5 --json x",
          "scan 127.0.0.1 --jsonl --json -", "scan 127.0.0.1 --diff"}) {
        const auto r = cli(args, dir);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty() && r.out.empty()) << args;
    }
    const struct {
        const char* args;
        const char* message;
    } mail_cases[] = {
        {"scan 127.0.0.1 --mail-to a@x.org --csv h.csv",
         "--mail-to needs --mail-from and --smtp-host"},
        {"scan 127.0.0.1 --mail-to a@x.org --mail-from r@x.org --smtp-host mx",
         "--mail-to needs a report to send: add --csv or --pdf"},
        {"scan 127.0.0.1 --mail-to ' , ' --csv h.csv", "--mail-to needs addresses"},
        {"scan 127.0.0.1 --smtp-port 25x", "--smtp-port needs a port number"},
        {"scan 127.0.0.1 --smtp-port=0", "--smtp-port needs a port number (1-65535)"},
        {"scan 127.0.0.1 --every 1.5", "--every needs a number of minutes"},
        {"scan 127.0.0.1 --every 5 --csv -", "--csv - does not go with --every"},
        {"scan 127.0.0.1 --every 5 --export csv --pdf h.pdf", "leave it out with --csv or --pdf"},
        {"scan 127.0.0.1 --every 5 --csv 'r/{ts}/h.csv'", "{ts} goes in the file's name"},
        {"scan 127.0.0.1 --every 5 --csv h.csv --keep 2", "--keep goes with a report name"},
        {"scan 127.0.0.1 --csv h_{ts}.csv --keep 2", "--keep goes with --every"},
        {"scan 127.0.0.1 --every 5 --mail-to a@x.org --mail-from r@x.org --smtp-host mx",
         "--mail-to needs a report to send: add --csv or --pdf with a file name (or --export)"},
        {"scan 127.0.0.1 --site hq", "--site and --forget-after go with --metrics"},
        {"scan 127.0.0.1 --metrics m.prom --forget-after 2w", "--forget-after needs a span"},
        {"scan 127.0.0.1 --export pdf", "--export goes with --every"},
        {"smtp-password", "smtp-password takes --user NAME"},
        {"scan 127.0.0.1 --tcp-probe 0", "--tcp-probe needs port numbers"},
        {"scan 127.0.0.1 --tcp-probe 22,", "--tcp-probe needs port numbers"},
        {"scan 127.0.0.1 --tcp-probe 22,http", "--tcp-probe needs port numbers"},
        {"scan 127.0.0.1 --tcp-probe 65536", "--tcp-probe needs port numbers"},
        {"scan 127.0.0.1 --tcp-probe 443 --engine classic",
         "--tcp-probe goes with the fast engine"},
        {"scan 127.0.0.1 --every 5 --engine classic --rate 100",
         "--rate goes with the fast engine"},
        {"scan 127.0.0.1 --jobs 4 --retries 2 --engine=classic",
         "--jobs goes with the fast engine"},
        {"scan 127.0.0.1 --timeout abc", "--timeout needs a number of milliseconds (1-60000)"},
        {"scan 127.0.0.1 --timeout=0", "--timeout needs a number of milliseconds (1-60000)"},
        {"scan 127.0.0.1 --timeout 60001", "--timeout needs a number of milliseconds (1-60000)"},
        {"scan 127.0.0.1 --csv a.csv --csv=b.csv", "--csv is given twice"},
        {"scan 127.0.0.1 --yes=1", "--yes takes no value"},
        {"scan 127.0.0.1 --json=", "--json needs a file name or -"},
        {"scan 127.0.0.1 --engine=slow", "--engine takes fast or classic"},
        {"scan 127.0.0.1 --csv - --json -",
         "only one of --csv -, --json - and --jsonl can write to standard output"},
        {"scan 127.0.0.1 --pdf -", "--pdf needs a file name"},
        {"scan 127.0.0.1 --mail-to a@x.org --mail-from r@x.org --smtp-host mx --csv -",
         "--mail-to needs a report to send"},
        {"scan 127.0.0.1 -q -q", "-q is given twice"},
        {"scan 127.0.0.1 -q --quiet", "-q and --quiet are the same option"},
        {"scan 127.0.0.1 --log", "--log needs a file name"},
        {"scan 127.0.0.1 --csv-all", "--csv-all goes with --csv"},
        {"agent serve --allow ::1/128", "--allow names IPv6 networks only"},
        {"scan 127.0.0.1 --csv h.csv --mail-only-changes",
         "--mail-only-changes goes with --every and --mail-to"},
        {"agent serve --port 1 --port=2", "--port is given twice"},
        {"agent query h --json=yes", "--json takes no value"},
        {"agent query h --port=0", "--port needs a port number"},
        {"agent query h --timeout=-1", "--timeout needs a number of seconds"},
        {"smtp-password --user a --user=b", "--user is given twice"},
        {"scan 127.0.0.1 --metrics-listen 127.0.0.1:9105", "--metrics-listen goes with --every"},
        {"scan 127.0.0.1 --every 5 --metrics-listen 9105",
         "--metrics-listen needs an address and port"},
        {"scan 127.0.0.1 --every 5 --metrics-listen 127.0.0.1:70000",
         "--metrics-listen needs an address and port"},
        {"scan 127.0.0.1 --allow 10.0.0.0/8", "--allow goes with --metrics-listen"},
        {"scan 127.0.0.1 --every 5 --metrics-listen 127.0.0.1:9105 --allow 10.0.0.0/33",
         "--allow needs a network"},
        {"scan 127.0.0.1 --metrics -", "--metrics needs a file name"},
        {"agent serve --metrics-listen localhost:9105",
         "--metrics-listen needs an address and port"},
        {"scan 127.0.0.1 --every 5 --metrics-listen ::1:9105", "--metrics-listen needs an address"},
        {"scan 127.0.0.1 --every 5 --metrics-listen [::1]9105",
         "--metrics-listen needs an address"},
        {"scan 127.0.0.1 --every 5 --metrics-listen [::1]:9105 --allow fd00::/129",
         "--allow needs a network"},
        {"scan 127.0.0.1 --web-config web.yml", "--web-config goes with --metrics-listen"},
        {"agent serve --web-config web.yml", "--web-config goes with --metrics-listen"},
        {"scan 127.0.0.1 --every 5 --metrics-listen 127.0.0.1:9199 --web-config missing.yml",
         "--web-config cannot open 'missing.yml'"},
        {"agent serve --listen 127.0.0.1 --port 50199 --metrics-listen 127.0.0.1:9199 "
         "--web-config missing.yml",
         "--web-config cannot open 'missing.yml'"},
        {"help scan expand", "help takes one command"},
        {"help frobnicate", "help takes one command"},
    };
    for (const auto& c : mail_cases) {
        const auto r = cli(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_THAT(r.err, HasSubstr(c.message)) << c.args;
        EXPECT_FALSE(std::filesystem::exists(dir / "h.csv")) << c.args;
    }
    const auto big = cli("scan 127.1.0.1-127.1.4.1 --no-prescan", dir);
    EXPECT_EQ(big.status, 2);
    EXPECT_THAT(big.err, HasSubstr("holds 1025 addresses; pass --yes"));
}

// Standard output holds the results (the table, or the one document asked for there); the
// progress and the notices go to standard error, which -q silences.
TEST(Cli, AScanPrintsItsTableOnStandardOutputAndItsProgressOnStandardError) {
    TempDir dir;
    const std::string scan = "scan 127.0.0.1-2 --no-prescan --no-ports --timeout 400 ";
    const auto r = cli(scan + "--csv hosts.csv --pdf hosts.pdf", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // The round trips set the width of their column; the cells of each column line up.
    EXPECT_THAT(r.out, testing::MatchesRegex(
                           "Address    Up by  RTT +MAC  Vendor  Name  Open ports\n"
                           "127\\.0\\.0\\.1  icmp   [0-9]+\\.[0-9]{2} ms +-    -       -     -\n"
                           "127\\.0\\.0\\.2  icmp   [0-9]+\\.[0-9]{2} ms +-    -       -     -\n"));
    std::stringstream rows(r.out);
    std::string header, first, second;
    std::getline(rows, header) && std::getline(rows, first) && std::getline(rows, second);
    EXPECT_EQ(header.find("MAC"), first.find(" - ") + 1) << r.out;
    EXPECT_EQ(header.size(), first.size() + std::string("Open ports").size() - 1) << r.out;
    EXPECT_EQ(first.size(), second.size()) << r.out;
    EXPECT_THAT(r.err, testing::StartsWith("Discovery started: 2 addresses.\n"));
    EXPECT_THAT(r.err, HasSubstr("Alive: 127.0.0.1\n"));
    EXPECT_THAT(r.err,
                HasSubstr("Discovery complete. 2 hosts found.\nDiscovery CSV exported: hosts.csv\n"
                          "Discovery PDF exported: hosts.pdf\n"));
    EXPECT_THAT(read_file(dir / "hosts.csv"), HasSubstr(",127.0.0.1,True,,,,,,\r\n"));
    EXPECT_EQ(read_file(dir / "hosts.pdf").substr(0, 5), "%PDF-");

    const auto quiet = cli(scan + "-q --csv -", dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_THAT(quiet.out, testing::StartsWith("timestamp_iso,ip,alive,ports,snmp_sysName,"
                                               "snmp_sysDescr,snmp_sysUpTime,mac,mdns_name\r\n"));
    EXPECT_THAT(quiet.out, HasSubstr(",127.0.0.2,True,,,,,,\r\n"));
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 3) << quiet.out;

    // Not a terminal: no progress line drawn between the notices.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

// On a terminal, standard error carries a progress line under the notices, wiped at the end.
TEST(Cli, OnATerminalAProgressLineFollowsTheScan) {
    TempDir dir;
    const std::string d = dir.path().string();
    // script(1) gives the program a terminal; its standard output goes to a file.
    const auto run = command_output(
        "cd '" + d + "' && XDG_STATE_HOME='" + d +
        "/state' script -qec \"'" NORVANE_CLI
        "' scan 127.0.0.1-3 --no-prescan --no-ports --engine classic >table.txt\" /dev/null");
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_THAT(run.out, HasSubstr("Swept 3/3 addresses, 3 up"));
    EXPECT_THAT(run.out, HasSubstr("Discovery complete. 3 hosts found.\r\n"));
    EXPECT_THAT(run.out, HasSubstr(", 3/3 probed"));
    EXPECT_THAT(read_file(dir / "table.txt"), testing::StartsWith("Address  "));
    // Quiet: nothing at all on the terminal.
    const auto quiet =
        command_output("cd '" + d + "' && XDG_STATE_HOME='" + d +
                       "/state' script -qec \"'" NORVANE_CLI
                       "' scan 127.0.0.1-3 --no-prescan --no-ports -q >table.txt\" /dev/null");
    EXPECT_EQ(quiet.out, "");
}

// A reader that goes away ends the scan without a word; the reports are still written and the
// status says the output was cut (141, as for a program ended by SIGPIPE).
TEST(Cli, AClosedStandardOutputEndsTheScanQuietlyWithTheReportsWritten) {
    TempDir dir;
    const std::string d = dir.path().string();
    for (const std::string mode : {"", "--jsonl"}) {
        std::filesystem::remove(dir / "hosts.csv");
        // The pipe's reading end is closed before the program starts: every write fails.
        const auto run =
            command_output("cd '" + d + "' && XDG_STATE_HOME='" + d +
                           "/state' /usr/bin/python3 -c 'import os, subprocess, sys\n"
                           "r, w = os.pipe()\nos.close(r)\n"
                           "p = subprocess.run(sys.argv[1:], stdout=w, stderr=subprocess.PIPE)\n"
                           "print(p.returncode)\nprint(p.stderr.decode(), end=\"\")' '" NORVANE_CLI
                           "' scan 127.0.0.1-3 --no-prescan --no-ports --csv hosts.csv " +
                           mode);
        EXPECT_THAT(run.out, testing::StartsWith("141\n")) << mode;
        EXPECT_THAT(run.out, testing::Not(HasSubstr("norvane-cli:"))) << mode << run.out;
        EXPECT_THAT(read_file(dir / "hosts.csv"), HasSubstr(",127.0.0.1,True,")) << mode;
    }
}

// The diagnostic log goes to the per-user state folder, or where --log says; never into the
// folder the command runs in.
TEST(Cli, TheDiagnosticLogGoesToTheStateFolderOrWhereLogSays) {
    TempDir dir;
    const auto missing =
        cli("scan 127.0.0.1 --no-prescan --no-ports -q --pdf /nonexistent/x.pdf", dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "state" / "norvane" / "norvane.log"));
    const auto given = cli("scan 127.0.0.1 --no-prescan --no-ports -q --log=run.log", dir);
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "run.log"));
    EXPECT_FALSE(std::filesystem::exists(dir / "norvane.log"));
    const auto refused = cli("scan 127.0.0.1 --no-prescan --no-ports -q --log a/b/c.log", dir);
    EXPECT_EQ(refused.status, 0);
    EXPECT_THAT(refused.err,
                testing::StartsWith("norvane-cli: the diagnostic log is off for this run: "));
}

TEST(Cli, BothEnginesWriteTheScanAsJsonWithTheEvidenceOfEachHost) {
    TempDir dir;
    for (const std::string engine : {"fast", "classic"}) {
        const auto r =
            cli("scan 127.0.0.1-3 --no-prescan --no-ports --timeout=400 --engine=" + engine +
                    " --json -",
                dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The document alone on standard output; the progress on standard error.
        const auto scan = nlohmann::ordered_json::parse(r.out);
        EXPECT_THAT(r.err, HasSubstr("Discovery complete. 3 hosts found."));
        EXPECT_EQ(scan["range"], "127.0.0.1-3");
        EXPECT_THAT(scan["engine"].get<std::string>(),
                    testing::StartsWith(engine == "fast" ? "fast (" : "classic (ping program)"));
        ASSERT_EQ(scan["hosts"].size(), 3u) << r.out;
        for (int i = 0; i < 3; ++i) {
            const auto& host = scan["hosts"][i];
            if (engine == "fast") {  // the classic engine lists them as they answered
                EXPECT_EQ(host["ip"], "127.0.0." + std::to_string(i + 1));
            }
            EXPECT_EQ(host["evidence"], nlohmann::ordered_json::array({"icmp"}));
            EXPECT_EQ(host["rtt_ms"].is_number(), engine == "fast") << host;
            EXPECT_EQ(host["ports"], nlohmann::ordered_json::array());
            EXPECT_TRUE(host["mac"].is_null());
        }
        EXPECT_LE(scan["started"].get<std::string>(), scan["ended"].get<std::string>());
        write_file(dir / "scan.json", r.out);
        EXPECT_EQ(schema_check(dir / "scan.json"), "valid\n") << engine;
    }
    // The schema is no formality: evidence it does not know is refused.
    write_file(
        dir / "odd.json",
        R"j({"range": "x", "started": "2026-01-01T00:00:00Z", "ended": "2026-01-01T00:00:01Z",)j"
        R"j( "engine": "fast (raw socket)", "hosts": [{"ip": "10.0.0.1", "evidence": ["udp"],)j"
        R"j( "rtt_ms": null, "ports": [], "mac": null, "vendor": null, "mdns_name": null,)j"
        R"j( "dns_name": null, "netbios": null, "names": [], "snmp": null}]})j");
    EXPECT_THAT(schema_check(dir / "odd.json"),
                HasSubstr("hosts/0/evidence/0: 'udp' does not match"));
}

TEST(Cli, JsonLinesAndTheDifferenceToAnEarlierScan) {
    TempDir dir;
    const auto lines = cli("scan 127.0.0.1-3 --no-prescan --no-ports --timeout 400 --jsonl", dir);
    ASSERT_EQ(lines.status, 0) << lines.err;
    std::vector<std::string> ips;
    std::stringstream out(lines.out);
    for (std::string line; std::getline(out, line);)
        ips.push_back(nlohmann::ordered_json::parse(line)["ip"]);
    EXPECT_THAT(ips, testing::UnorderedElementsAre("127.0.0.1", "127.0.0.2", "127.0.0.3"));
    write_file(dir / "hosts.jsonl", lines.out);
    EXPECT_EQ(schema_check(dir / "hosts.jsonl", /*lines=*/true), "valid\n");

    // The earlier scan knew 127.0.0.3 with port 22 and 127.0.0.9; 127.0.0.1-2 are new.
    write_file(dir / "earlier.json",
               R"({"hosts": [{"ip": "127.0.0.3", "ports": [22], "mac": null},)"
               R"( {"ip": "127.0.0.9", "ports": []}]})");
    const auto changed =
        cli("scan 127.0.0.1-3 --no-prescan --no-ports --timeout 400 --diff earlier.json --json "
            "now.json",
            dir);
    EXPECT_EQ(changed.status, 3) << changed.err;
    EXPECT_THAT(changed.out, HasSubstr("~ 127.0.0.3 ports 22 -> -\n- 127.0.0.9 vanished\n"
                                       "+ 127.0.0.1 appeared\n+ 127.0.0.2 appeared\n"
                                       "4 changes since earlier.json.\n"));
    const auto same =
        cli("scan 127.0.0.1-3 --no-prescan --no-ports --timeout 400 --diff now.json", dir);
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_THAT(same.out, HasSubstr("No changes since now.json.\n"));

    const auto missing = cli("scan 127.0.0.1 --no-prescan --diff gone.json", dir);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "");  // refused before the sweep
    EXPECT_THAT(missing.err, HasSubstr("--diff: cannot "));

    write_file(dir / "odd.json", R"({"hosts": [{"ip": "127.0.0.3", "ports": [1e300]}]})");
    const auto odd = cli("scan 127.0.0.1 --no-prescan --diff odd.json", dir);
    EXPECT_EQ(odd.status, 2);
    EXPECT_EQ(odd.out, "");  // refused before the sweep
    EXPECT_EQ(odd.err,
              "norvane-cli: --diff odd.json: not a scan document: a port is 1e+300, not "
              "a port number\n");
}

// Without a ping program nothing was asked: that is a failure, not an empty network, so no
// report, table or "vanished" host claims one.
TEST(Cli, AScanThatCouldNotSendAPingFailsWithTheReason) {
    TempDir dir;
    write_file(dir / "earlier.json", R"({"hosts": [{"ip": "127.0.0.1", "ports": []}]})");
    const auto r =
        cli("scan 127.0.0.1-2 --engine classic --no-prescan --no-ports --diff earlier.json --json "
            "now.json --csv now.csv",
            dir, "PATH=/nonexistent");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("norvane-cli: no ping could be sent: cannot start 'ping': No such "
                                 "file or directory\n"));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("hosts found")));
    EXPECT_FALSE(std::filesystem::exists(dir / "now.json"));
    EXPECT_FALSE(std::filesystem::exists(dir / "now.csv"));
}

// Run by its own test entry: a network namespace where no ICMP socket can be had
// (ping_group_range refuses every group, CAP_NET_RAW is dropped). The system's ping program
// needs the same sockets, so it cannot start there either: a scan with it looked at nothing.
// A stand-in ping program shows the fallback's own path.
TEST(CliWithoutIcmpSockets, TheFastEngineFallsBackToThePingProgramAndFailsWhenThatCannotRun) {
    if (!std::getenv("NORVANE_TEST_NO_ICMP_SOCKETS")) GTEST_SKIP() << "run by its own entry";
    const std::string unavailable =
        "norvane-cli: The in-process ICMP sweep is unavailable (cannot open an ICMP socket "
        "(datagram socket: Permission denied; raw socket: Operation not permitted)); pinging with "
        "the ping program instead.\n";
    TempDir dir;
    std::filesystem::create_directory(dir / "bin");
    write_file(dir / "bin" / "ping", "#!/bin/sh\nexit 0\n");  // every address answers
    std::filesystem::permissions(dir / "bin" / "ping", std::filesystem::perms::owner_all);
    const auto r = cli("scan 127.0.0.1-3 --no-prescan --no-ports -q --json scan.json", dir,
                       "PATH='" + dir.path().string() + "/bin':$PATH");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, unavailable);
    const auto scan = nlohmann::ordered_json::parse(read_file(dir / "scan.json"));
    EXPECT_EQ(scan["engine"], "classic (ping program)");
    EXPECT_EQ(scan["hosts"].size(), 3u);

    const auto none = cli("scan 127.0.0.1-3 --no-prescan --no-ports -q --json none.json", dir);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, unavailable +
                            "norvane-cli: no ping could be sent: cannot start 'ping': Operation "
                            "not permitted\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "none.json"));
}

// Ctrl-C during a sweep whose pings are slow: "stopping…" on standard error, the scan ends
// without waiting for the pings, reports what it found, and the status says it was interrupted.
TEST(Cli, CtrlCStopsTheScanAndExitsWith130) {
    TempDir dir;
    std::filesystem::create_directory(dir / "bin");
    // 127.0.0.1 answers at once; every other address takes 5 s and stays silent.
    write_file(dir / "bin" / "ping",
               "#!/bin/sh\nfor a; do ip=$a; done\n"
               "if [ \"$ip\" = 127.0.0.1 ]; then exit 0; fi\nsleep 5\nexit 1\n");
    std::filesystem::permissions(dir / "bin" / "ping", std::filesystem::perms::owner_all);
    const std::string d = dir.path().string();
    // set -m: a background job of a script would otherwise start with Ctrl-C ignored.
    const std::string script =
        "set -m; cd '" + d + "' || exit 1; XDG_STATE_HOME='" + d + "/state' PATH='" + d +
        "/bin':$PATH '" NORVANE_CLI
        "' scan 127.0.0.1-60 --engine classic --no-prescan --no-ports --metrics scan.prom"
        " >out.txt 2>err.txt &"
        " pid=$!; i=0; while ! grep -q 'Alive: 127.0.0.1' err.txt 2>/dev/null && [ $i -lt 200 ];"
        " do sleep 0.05; i=$((i+1)); done; kill -INT $pid; wait $pid; echo $?";
    EXPECT_EQ(command_output(script).out, "130\n");
    const std::string err = read_file(dir / "err.txt");
    EXPECT_THAT(err, HasSubstr("Alive: 127.0.0.1\n"));
    EXPECT_THAT(err, HasSubstr("norvane-cli: stopping\u2026 (Ctrl-C again quits at once)\n"));
    EXPECT_THAT(err, HasSubstr("Discovery complete. 1 hosts found."));
    EXPECT_THAT(read_file(dir / "out.txt"), HasSubstr("\n127.0.0.1  icmp"));
    // Metrics of a scan cut short would tell a monitor that the other hosts are gone.
    EXPECT_FALSE(std::filesystem::exists(dir / "scan.prom"));
    EXPECT_THAT(err, HasSubstr("The scan was stopped, so no metrics were written."));
}

// A second Ctrl-C ends the program at once, here while it waits for a mail server that never
// greets (it would give up after 10 s and say the mail failed).
TEST(Cli, ASecondCtrlCQuitsAtOnce) {
    TempDir dir;
    LoopbackListener silent_server;  // never accepts: the connection waits in its queue
    ASSERT_TRUE(silent_server.ok());
    const std::string d = dir.path().string();
    const std::string wait_for =
        " i=0; while ! grep -q '%s' err.txt 2>/dev/null && [ $i -lt 200 ];"
        " do sleep 0.05; i=$((i+1)); done;";
    const auto waiting_for = [&](const std::string& text) {
        std::string w = wait_for;
        w.replace(w.find("%s"), 2, text);
        return w;
    };
    const std::string script =
        "set -m; cd '" + d + "' || exit 1; XDG_STATE_HOME='" + d +
        "/state' '" NORVANE_CLI
        "' scan 127.0.0.1 --no-prescan --no-ports --csv hosts.csv --mail-to a@example.org "
        "--mail-from b@example.org --smtp-host 127.0.0.1 --smtp-port " +
        std::to_string(silent_server.port()) + " >out.txt 2>err.txt & pid=$!;" +
        waiting_for("Emailer configured") + " kill -INT $pid;" + waiting_for("stopping") +
        " kill -INT $pid; wait $pid; echo $?";
    EXPECT_EQ(command_output(script).out, "130\n");
    const std::string err = read_file(dir / "err.txt");
    EXPECT_THAT(err, HasSubstr("norvane-cli: stopping\u2026"));
    EXPECT_THAT(err, testing::Not(HasSubstr("Email send failed")));
    EXPECT_THAT(read_file(dir / "hosts.csv"), HasSubstr(",127.0.0.1,True,"));
}

// -q silences the notices, not the failures: a mail that could not be sent still says why.
TEST(Cli, QuietStillSaysWhyTheMailFailed) {
    TempDir dir;
    int closed_port = 0;
    {
        LoopbackListener gone;
        closed_port = gone.port();
    }
    const auto r =
        cli("scan 127.0.0.1 --no-prescan --no-ports -q --csv hosts.csv --mail-to "
            "a@example.org --mail-from b@example.org --smtp-host 127.0.0.1 "
            "--smtp-port " +
                std::to_string(closed_port),
            dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, testing::StartsWith("Email send failed: "));
    EXPECT_THAT(r.err, testing::Not(HasSubstr("Emailer configured")));
}

// A report path that cannot be written is refused with the system's reason before anything is
// sent, and the check leaves nothing behind.
TEST(Cli, AReportPathThatCannotBeWrittenIsRefusedBeforeTheSweep) {
    TempDir dir;
    std::filesystem::create_directory(dir / "a-folder");
    const struct {
        const char* args;
        const char* reason;
    } cases[] = {
        {"--csv missing/hosts.csv",
         "--csv: cannot create 'missing/hosts.csv': No such file or directory"},
        {"--csv ok.csv --pdf missing/hosts.pdf",
         "--pdf: cannot create 'missing/hosts.pdf': No such file or directory"},
        {"--csv ok.csv --json a-folder", "--json: cannot write 'a-folder': Is a directory"},
        {"--csv ok.csv --metrics missing/scan.prom",
         "--metrics: cannot create 'missing/scan.prom': No such file or directory"},
    };
    for (const auto& c : cases) {
        const auto r = cli(std::string("scan 127.0.0.1 --no-prescan --no-ports ") + c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;  // not even "Discovery started"
        EXPECT_EQ(r.err, std::string("norvane-cli: ") + c.reason + "\n") << c.args;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_FALSE(std::filesystem::exists(dir / "ok.csv"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "a-folder"));
}

// The scan's metrics for a textfile collector: replaced whole, and what promtool accepts.
TEST(Cli, AScanWritesItsMetricsFileWhole) {
    TempDir dir;
    write_file(dir / "scan.prom", "stale\n");
    const auto r = cli("scan 127.0.0.1-2 --no-prescan --no-ports -q --metrics scan.prom", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string page = read_file(dir / "scan.prom");
    EXPECT_THAT(page, HasSubstr("norvane_scan_hosts_up{site=\"127.0.0.0/30\"} 2\n"));
    EXPECT_THAT(page, HasSubstr("address=\"127.0.0.2\""));
    const auto checked =
        command_output("promtool check metrics < '" + (dir / "scan.prom").string() + "' 2>&1");
    EXPECT_EQ(checked.status, 0) << checked.out;
    // Nothing but the file itself is left in the folder (no temporary file).
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_THAT(entry.path().filename().string(),
                    testing::AnyOf("scan.prom", "stderr.txt", "state", "scan_state"));
}

TEST(Cli, AgentQueryPrintsTheReplyOrSaysWhyThereIsNone) {
    TempDir dir;
    auto stop = std::make_shared<StopEvent>();
    AgentServerOptions options;
    options.facts.platform = [] { return std::string("TestOS 1.0"); };
    auto server = start_agent_server("127.0.0.1", 0, stop, options).value();
    const std::string port = std::to_string(server.socket->port());

    const auto map = cli("agent query 127.0.0.1 --port " + port, dir);
    EXPECT_EQ(map.status, 0) << map.err;
    EXPECT_THAT(map.out, testing::StartsWith("{'status': 'OK', 'platform': 'TestOS 1.0', 'cpu': "));
    const auto raw = cli("agent query 127.0.0.1 --port " + port + " --cmd ping --json", dir);
    EXPECT_EQ(raw.status, 0) << raw.err;
    EXPECT_THAT(raw.out, testing::StartsWith("{\"status\": \"OK\", \"time\": \""));

    stop->set();
    server.socket->close();
    ASSERT_TRUE(server.thread.join_for(std::chrono::seconds(3)));
    const auto none = cli("agent query 127.0.0.1 --port " + port + " --timeout 0.5", dir);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, "norvane-cli: no reply from the agent: 127.0.0.1:" + port +
                            ": connection refused or timed out\n");

    for (const std::string args : {"agent", "agent fly", "agent query", "agent query h --port 0",
                                   "agent query h --timeout x", "agent serve --allow 10.0.0.0/33",
                                   "agent serve --listen host.example"}) {
        const auto r = cli(args, dir);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_THAT(r.err, HasSubstr("(try --help)")) << args;
    }
}
