// The window on the screen it runs on: it fits the screen's available area, and every button of
// every tab can be brought into view and takes a click there. The suite's own screen is large;
// the window.small_screen_* entries run this on a 1366 x 768 laptop and a 1920 x 1080 screen
// at 150 % (1280 x 720).
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>

#include <gmock/gmock.h>

#include "support/window_fixture.h"
#include "support/window_parts.h"

namespace {

// Shows `button`: the sub-tab that holds it, and each scroll area around it scrolled to it.
void bring_into_view(QPushButton* button) {
    for (QWidget* w = button; w && w->parentWidget(); w = w->parentWidget())
        if (auto* tabs = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget());
            tabs && tabs->indexOf(w) >= 0)
            tabs->setCurrentWidget(w);
    pump_for(20);
    for (QWidget* w = button->parentWidget(); w; w = w->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) scroll->ensureWidgetVisible(button, 4, 4);
    pump_for(20);
}

}  // namespace

using SmallScreen = WindowTest;

TEST_F(SmallScreen, EveryButtonOfEveryTabLiesOnTheScreenAndTakesAClick) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    window->show();
    pump_for(300);  // the toolbar check too
    EXPECT_TRUE(area.contains(window->frameGeometry()))
        << "window " << window->frameGeometry().width() << "x" << window->frameGeometry().height()
        << " on " << area.width() << "x" << area.height();
    if (area.width() >= 1300 + 16 && area.height() >= 900 + 40) {
        EXPECT_EQ(window->size(), QSize(1300, 900));  // the rule for a screen that holds it
    }
    const QString dir = TEST_ARTIFACT_DIR;
    ASSERT_TRUE(QDir().mkpath(dir));
    int checked = 0;
    for (int i = 0; i < parts(window).master_tabs()->count(); ++i) {
        parts(window).master_tabs()->setCurrentIndex(i);
        pump_for(50);
        QWidget* page = parts(window).master_tabs()->widget(i);
        ASSERT_TRUE(window->grab().save(QString("%1/screen_%2x%3_tab_%4.png")
                                            .arg(dir)
                                            .arg(area.width())
                                            .arg(area.height())
                                            .arg(i)));
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->isHidden()) continue;  // hidden on purpose, not by its place
            bring_into_view(button);
            const QString name = button->text().isEmpty() ? button->objectName() : button->text();
            ASSERT_TRUE(button->isVisible()) << name.toStdString();
            const QPoint centre = button->mapToGlobal(button->rect().center());
            EXPECT_TRUE(area.contains(centre)) << name.toStdString();
            QWidget* hit = window->childAt(window->mapFromGlobal(centre));
            EXPECT_TRUE(hit == button || button->isAncestorOf(hit))
                << name.toStdString() << " is covered by "
                << (hit ? hit->metaObject()->className() : "nothing");
            ++checked;
        }
    }
    EXPECT_GT(checked, 30);
}
