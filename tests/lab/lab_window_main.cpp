/*
 * Runs the window tests with the capabilities this machine really has, offscreen unless
 * QT_QPA_PLATFORM is already set; merely listing the tests skips the namespace check and the
 * probes.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

#include "app/theme.h"
#include "core/capabilities.h"
#include "lab/lab_guard.h"
#include "startup/capability_probes.h"

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) listing = true;
    if (!listing) lab::require_lab_namespace();
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" TEST_SOURCE_DIR "/support/offscreen_screen.json");
    QApplication app(argc, argv);
    apply_dark_theme(app);
    testing::InitGoogleTest(&argc, argv);
    if (!listing) {
        Capabilities caps;
        caps.has_snmp = probe_snmp();
        caps.has_packet_capture = probe_packet_capture();
        caps.has_pdf = probe_pdf();
        set_capabilities(caps);
    }
    return RUN_ALL_TESTS();
}
