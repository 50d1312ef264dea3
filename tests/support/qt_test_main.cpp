/*
 * Runs the GoogleTest tests within one QApplication that has the dark theme.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include "app/theme.h"

int main(int argc, char** argv) {
    // Offscreen, with a 1920 x 1440 screen, unless told otherwise.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM",
                "offscreen:configfile=" TEST_SOURCE_DIR "/support/offscreen_screen.json");
    // The platform is chosen here, so QT_QPA_PLATFORM must be set before.
    QApplication app(argc, argv);
    apply_dark_theme(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
