#include "startup/module_startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/diagnostic_log.h"
#include "common/interface_addresses.h"
#include "core/capabilities.h"
#include "core/credential_store.h"
#include "startup/capability_probes.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(WorkingFolders, CreatedOnceAndAnExistingFolderIsNoError) {
    TempDir dir;
    EXPECT_TRUE(create_working_folders(dir.path()).empty());
    EXPECT_TRUE(fs::is_directory(dir / "telemetry_logs"));
    EXPECT_TRUE(fs::is_directory(dir / "reports"));
    EXPECT_TRUE(create_working_folders(dir.path()).empty());
}

TEST(WorkingFolders, AFolderThatCannotBeMadeIsReportedAndTheOtherIsStillMade) {
    TempDir dir;
    write_file(dir / "reports", "a file in the way");
    const auto notices = create_working_folders(dir.path());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_THAT(notices[0], testing::StartsWith("Cannot create folder 'reports'"));
    EXPECT_TRUE(fs::is_directory(dir / "telemetry_logs"));
}

TEST(DiagnosticLogSetUp, ALogThatCannotBeOpenedGivesTheOutputLogLineWithThePathAndReason) {
    TempDir dir;
    testing::internal::CaptureStderr();
    const auto line = setup_diagnostic_log(dir / "gone");
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "The diagnostic log is off for this run: cannot open '" +
                         (dir / "gone" / "norvane.log").string() + "': No such file or directory.");
    EXPECT_EQ(err, "Norvane: " + *line + "\n");
    EXPECT_EQ(setup_diagnostic_log(dir.path()), std::nullopt);
    EXPECT_TRUE(fs::exists(dir / "norvane.log"));
    diag_log().close();
}

TEST(CapabilityProbes, LibrariesBuiltInAreFoundAndWindowsInterfacesAreNot) {
    EXPECT_TRUE(probe_snmp());
    EXPECT_TRUE(probe_pdf());
    EXPECT_FALSE(probe_windows_api());
    EXPECT_FALSE(probe_os_credential_store());
}

namespace {
// Runs `probe` in a child process that has given up root first.
bool probe_as_nobody(bool (*probe)()) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        _exit(probe() ? 1 : 0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 1;
}
}  // namespace

TEST(CapabilityProbes, PacketCaptureNeedsTheRightToOpenTheDefaultInterface) {
    if (default_route_interface().empty()) GTEST_SKIP() << "this machine has no default route";
    if (geteuid() != 0) {
        EXPECT_FALSE(probe_packet_capture());
        return;
    }
    EXPECT_TRUE(probe_packet_capture());
    EXPECT_FALSE(probe_as_nobody(probe_packet_capture));
}

TEST(CapabilityProbes, CredentialStoresFallBackOnlyWithoutTheOsStore) {
    // Linux has no OS store of Windows' kind: the Secret Service is the fallback, taken exactly
    // when its own probe answers; the start-up flags probed before stay as they were.
    Capabilities before;
    before.has_snmp = true;
    before.has_pdf = true;
    before.has_os_credential_store = true;  // a stale answer is probed anew
    set_capabilities(before);
    probe_credential_stores();
    EXPECT_FALSE(capabilities().has_os_credential_store);
    EXPECT_EQ(capabilities().has_fallback_store, probe_fallback_store());
    EXPECT_TRUE(capabilities().has_snmp);
    EXPECT_TRUE(capabilities().has_pdf);
    set_capabilities({});
}

TEST(CapabilityProbes, AProbeThatThrowsTurnsItsFeatureOffAndSaysWhyOnceTheLogIsOpen) {
    Capabilities caps;
    EXPECT_FALSE(guarded_probe(caps, "The SNMP client", []() -> bool {
        throw NorvaneError("libnetsnmp.so.40: cannot open shared object file");
    }));
    EXPECT_TRUE(guarded_probe(caps, "The PDF writer", [] { return true; }));
    ASSERT_EQ(caps.probe_failures.size(), 1u);
    EXPECT_EQ(caps.probe_failures[0].feature, "The SNMP client");
    set_capabilities(caps);

    TempDir dir;
    ASSERT_TRUE(diag_log().open(dir / "norvane.log", 1'000'000, 3));
    EXPECT_EQ(report_probe_failures(),
              std::vector<std::string>{"The SNMP client is off for this run: its start-up probe "
                                       "failed (libnetsnmp.so.40: cannot open shared object "
                                       "file)."});
    diag_log().close();
    EXPECT_THAT(read_text(dir / "norvane.log"),
                testing::HasSubstr("ERROR start-up probe failed: The SNMP client is off for this "
                                   "run\n  Message: libnetsnmp.so.40: cannot open shared object "
                                   "file\n"));

    // Probed again and answering, the feature's failure goes.
    EXPECT_TRUE(guarded_probe(caps, "The SNMP client", [] { return true; }));
    EXPECT_TRUE(caps.probe_failures.empty());
    set_capabilities({});
}
