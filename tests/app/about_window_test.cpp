#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gmock/gmock.h>

#include "support/window_fixture.h"

namespace {
QDialog* open_dialog(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == title)
            return d;
    return nullptr;
}
QPushButton* button_in(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}
}  // namespace

TEST_F(WindowTest, AboutTakesTheInputAndOpensTheTabViewer) {
    window->show();
    button_in(window, "About")->click();
    QDialog* about = open_dialog("About Norvane");
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->size(), QSize(480, 260));
    EXPECT_EQ(about->windowModality(), Qt::ApplicationModal);
    QStringList texts;
    for (auto* label : about->findChildren<QLabel*>()) texts << label->text();
    EXPECT_THAT(texts.join("|").toStdString(),
                testing::HasSubstr("Norvane|Owner: Mira Castellan|Website: "));

    button_in(about, "Open Browser Tabs Viewer")->click();
    QDialog* viewer = open_dialog("Browser Tabs (Edge metadata)");
    ASSERT_NE(viewer, nullptr);
    EXPECT_FALSE(viewer->isModal());
    auto* list = viewer->findChild<QListWidget*>("browser_tabs_list");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 15);
    EXPECT_TRUE(list->item(0)->text().startsWith("[ACTIVE] TabId:288242853  "));
    EXPECT_TRUE(about->isVisible());  // the About window stays open

    const QString dir = TEST_ARTIFACT_DIR;
    about->grab().save(dir + "/about.png");
    viewer->grab().save(dir + "/browser_tabs.png");
    button_in(viewer, "Close")->click();
    button_in(about, "Close")->click();
    pump_for(20);
    EXPECT_EQ(open_dialog("About Norvane"), nullptr);
    EXPECT_EQ(open_dialog("Browser Tabs (Edge metadata)"), nullptr);
}
