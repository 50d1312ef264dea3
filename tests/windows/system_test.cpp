// The system's readings and texts as the Windows variants give them.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gmock/gmock.h>

#include <chrono>
#include <iostream>

#include "common/console_text.h"
#include "common/os_error.h"
#include "common/system_metrics.h"
#include "common/text.h"
#include "common/time_format.h"
#include "console/ssl_audit.h"
#include "core/capabilities.h"
#include "discovery/probes.h"
#include "monitor/rx_counter.h"
#include "startup/module_startup.h"
#include "windows/test_console.h"

using testing::ElementsAre;

TEST(WindowsSystem, LoadAndMemoryAreInRangeAndTheReceiveCounterReads) {
    CpuLoadMeter meter;
    Sleep(100);
    const double cpu = meter.percent();
    EXPECT_GE(cpu, 0.0);
    EXPECT_LE(cpu, 100.0);
    const double ram = memory_used_percent();
    EXPECT_GT(ram, 0.0);
    EXPECT_LE(ram, 100.0);
    const auto counter = system_rx_counter();
    const std::uint64_t first = counter->read();
    EXPECT_GE(counter->read(), first);
}

TEST(WindowsSystem, TimesAreFormattedInUtcAndInTheFileNamePattern) {
    const auto when =
        std::chrono::system_clock::from_time_t(1765768245) + std::chrono::microseconds(7);
    EXPECT_EQ(iso_timestamp(when), "2025-12-15T03:10:45.000007");
    EXPECT_EQ(iso_timestamp(std::chrono::system_clock::from_time_t(1765768245)),
              "2025-12-15T03:10:45");
    EXPECT_EQ(format_time(when, "%Y%m%d_%H%M%S", true), "20251215_031045");
}

TEST(WindowsSystem, TextCrossesBetweenUtf8AndUtf16Unchanged) {
    for (const std::string text : {"", "plain", "zoë", "€", "🛜 astral", "日本語"}) {
        const std::wstring wide = widen_utf8(text);
        EXPECT_EQ(narrow_utf16(wide), text);
    }
    EXPECT_EQ(widen_utf8("🛜").size(), 2u);  // a surrogate pair
    EXPECT_EQ(windows_error_text(ERROR_FILE_NOT_FOUND).find("error "), std::string::npos);
    EXPECT_EQ(windows_error_text(0x7fff0000ul), "error 2147418112");
}

// A ping is an echo reply from the target itself, through the system's ICMP echo service:
// loopback answers; 198.51.100.0/24 goes out on loopback in the test namespace and nothing
// answers; a text that is no address is silent, not a failure. (IPv6 goes through
// Icmp6SendEcho2, which Wine does not have.)
TEST(WindowsSystem, PingIsAnEchoReplyFromTheTarget) {
    const auto loopback = ping_host("127.0.0.1", 1000);
    ASSERT_TRUE(loopback) << loopback.error();
    EXPECT_TRUE(*loopback);
    for (const char* silent : {"198.51.100.7", "no.such.host"}) {
        const auto answered = ping_host(silent, 300);
        ASSERT_TRUE(answered) << silent << ": " << answered.error();
        EXPECT_FALSE(*answered) << silent;
    }
}

// SNMP (net-snmp) and the SSL audit (OpenSSL) are built in; ARP goes through the IP Helper and
// the PDF writer is built in.
TEST(WindowsSystem, TheBuildsLibrariesTurnTheirFeaturesOn) {
    probe_start_capabilities();
    probe_credential_stores();
    const Capabilities caps = capabilities();
    set_capabilities({});
    EXPECT_TRUE(caps.has_windows_api);
    EXPECT_TRUE(caps.has_os_credential_store);
    EXPECT_FALSE(caps.has_fallback_store);
    EXPECT_TRUE(caps.has_snmp);
    EXPECT_TRUE(caps.has_packet_capture);
    EXPECT_TRUE(caps.has_pdf);
    // The SSL audit is built in: a closed port is a connection failure, not a missing library.
    std::vector<std::string> lines;
    run_ssl_audit("127.0.0.1", [&](const std::string& line) { lines.push_back(line); });
    EXPECT_THAT(lines, ElementsAre("", ">>> SSL AUDIT: 127.0.0.1:443",
                                   "SSL audit error: cannot connect to 127.0.0.1:443"));
}

// The ARP sweep asks the IP Helper (SendARP) for each neighbour. Wine has no SendARP ("not
// supported"), so here the sweep fails with that reason, once, for the whole network; on Windows
// the loopback addresses are not on an Ethernet link and go unanswered.
TEST(WindowsSystem, TheArpSweepAsksTheSystemForEachNeighbourAndSaysWhyWhenItCannot) {
    Capabilities caps;
    caps.has_packet_capture = true;
    set_capabilities(caps);
    const ArpSweep sweep = arp_scan("127.0.0.0/30", 1.0, {}, 0);
    const ArpSweep too_large = arp_scan("127.0.0.0/8", 1.0, {}, 0);
    set_capabilities({});
    std::cout << "ARP sweep of 127.0.0.0/30: '" << sweep.failure << "'\n";
    EXPECT_TRUE(sweep.entries.empty());
    if (!sweep.failure.empty()) {
        EXPECT_THAT(sweep.failure,
                    testing::StartsWith("cannot ask for the MAC address of 127.0.0."));
    }
    EXPECT_THAT(too_large.failure, testing::HasSubstr("sweep it in parts"));
}

// norvane-cli's text reaches a console as characters, whatever its code page: host names,
// vendors and the system's messages are not garbled on a 437 or 850 console.
TEST(WindowsSystem, TextOnAConsoleShowsEveryCharacterWhateverItsCodePage) {
    if (!in_a_console_of_its_own()) return;
    ASSERT_TRUE(SetConsoleOutputCP(437)) << windows_error_text(GetLastError());
    HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << windows_error_text(GetLastError());
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY);
    ASSERT_GE(fd, 0);
    std::FILE* stream = _fdopen(fd, "w");
    ASSERT_NE(stream, nullptr);
    const std::string text = "K\u00f6ln \u2713 \u03a9mega \u2013 \u00e4rger";
    EXPECT_TRUE(write_stream_text(stream, text));
    std::wstring shown(widen_utf8(text).size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            COORD{0, 0}, &read));
    std::fclose(stream);
    EXPECT_EQ(narrow_utf16(shown), text);
}
