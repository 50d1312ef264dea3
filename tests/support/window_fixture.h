#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/norvane.h"
#include "support/scripted_dialogs.h"
#include "support/temp_dir.h"
#include "support/window_parts.h"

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
        // The window reads and writes its files in the working directory.
        previous_dir = std::filesystem::current_path();
        std::filesystem::current_path(work_dir.path());
        script = std::make_shared<ScriptedDialogs::Script>();
        Norvane::Options options;
        if (!real_dialogs) options.dialogs = std::make_unique<ScriptedDialogs>(script);
        options.exit_process = [this](int status) { exit_statuses.push_back(status); };
        options.open_url = [this](const QUrl& url) { opened_urls.push_back(url.toString()); };
        options.start_program = [this](const std::string& program,
                                       const std::vector<std::string>& args) {
            std::string line = program;
            for (const auto& a : args) line += " " + a;
            started_programs.push_back(line);
            return true;
        };
        options.start_thread = start_thread;
        options.map_drives_at_start = map_drives_at_start;
        options.discovery_probes = discovery_probes;
        window = new Norvane(std::move(options));
        // Start each test with an empty pane; the start-up notices have tests of their own.
        window->clear_output();
    }
    void TearDown() override {
        if (window) {
            parts(window).running() = false;
            window->_terminate_active_process();
            EXPECT_TRUE(parts(window).workers().wait_idle(std::chrono::seconds(10)));
        }
        delete window.data();
        QCoreApplication::processEvents();
        std::filesystem::current_path(previous_dir);
    }
    // Pumps events until the output log holds `text`.
    bool wait_for_text(const QString& text, int timeout_ms = 5000) {
        return wait_until([&] { return pane_text().contains(text); }, timeout_ms);
    }
    QString pane_text() const;

    std::shared_ptr<ScriptedDialogs::Script> script;
    ThreadStarter start_thread;        // set before SetUp to stand in for the system's threads
    bool map_drives_at_start = false;  // set before SetUp for a start at logon
    std::optional<DiscoveryProbes> discovery_probes;  // set before SetUp; else the real ones
    bool real_dialogs = false;  // set before SetUp for the real boxes instead of a script
    std::vector<int> exit_statuses;
    std::vector<QString> opened_urls;
    std::vector<std::string> started_programs;  // "program arg ...", as the window started them
    TempDir work_dir;
    std::filesystem::path previous_dir;
    QPointer<Norvane> window;
};
