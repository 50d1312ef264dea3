#include <QApplication>

#include <gtest/gtest.h>

#include "app/theme.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    apply_dark_theme(app);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
