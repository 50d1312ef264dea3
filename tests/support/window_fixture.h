#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/norvane.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"

// Pumps the event loop until `done` holds or `timeout_ms` passes.
inline bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

inline void pump_for(int ms) {
    wait_until([] { return false; }, ms);
}

// The real window, offscreen, with scripted dialogs and an exit hook that records the status.
class WindowTest : public testing::Test {
  protected:
    void SetUp() override {
        script = std::make_shared<ScriptedDialogs::Script>();
        Norvane::Options options;
        options.dialogs = std::make_unique<ScriptedDialogs>(script);
        options.exit_process = [this](int status) { exit_statuses.push_back(status); };
        window = new Norvane(std::move(options));
    }
    void TearDown() override {
        delete window.data();
        QCoreApplication::processEvents();
    }
    QString pane_text() const;

    std::shared_ptr<ScriptedDialogs::Script> script;
    std::vector<int> exit_statuses;
    QPointer<Norvane> window;
};
