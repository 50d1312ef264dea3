// Failures that nobody planned for: they leave one diagnostic record with their detail, and the
// window goes on working.
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "app/slot_guard.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using testing::HasSubstr;

namespace {

int count_of(const std::string& text, const std::string& part) {
    int n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

QPushButton* button_in(QWidget* root, const QString& text) {
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

class FailureHandling : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(diag_log().open(work_dir / "norvane.log", 1'000'000, 3));
    }
    void TearDown() override {
        diag_log().close();
        WindowTest::TearDown();
    }
    std::string log_text() const { return read_file(work_dir / "norvane.log"); }
};

TEST_F(FailureHandling, APostedTaskThatThrowsLeavesOneRecordAndTheTasksAfterItStillRun) {
    std::thread worker([w = window.data()] {
        w->post([w] { w->update_log("before"); });
        w->post([] { throw std::runtime_error("the list row is gone"); });
        w->post([w] { w->update_log("after"); });
    });
    worker.join();
    ASSERT_TRUE(wait_for_text("after"));
    EXPECT_EQ(pane_text(), "before\nafter");
    const std::string log = log_text();
    EXPECT_EQ(count_of(log, " ERROR "), 1) << log;
    EXPECT_THAT(log, HasSubstr(" ERROR UI task failed\n  Type: std::runtime_error\n"
                               "  Message: the list row is gone\n  Where: src/app/ui_poster.cpp:"));
}

TEST_F(FailureHandling, WhatAHandlerLetsEscapeStopsAtTheConnectionWithARecord) {
    auto* probe = new QPushButton("probe", window);
    QObject::connect(probe, &QPushButton::clicked, window,
                     guarded_slot("probe_handler", [] { throw std::logic_error("not wired"); }));
    probe->click();
    probe->click();
    EXPECT_EQ(count_of(log_text(),
                       " ERROR probe_handler failed\n  Type: std::logic_error\n"
                       "  Message: not wired\n"),
              2);
    window->update_log("still answering");
    EXPECT_EQ(pane_text(), "still answering");
}

class RefusedThreads : public FailureHandling {
  protected:
    void SetUp() override {
        start_thread = [](std::function<void()>, std::size_t) {
            throw std::system_error(EAGAIN, std::generic_category(), "cannot start a thread");
        };
        FailureHandling::SetUp();
    }
};

TEST_F(RefusedThreads, EachButtonSaysWhyItsWorkCannotStartAndTheWindowStaysUsable) {
    const std::string reason = "cannot start a thread: Resource temporarily unavailable";
    parts(window).discovery_target()->setText("127.0.0.1");
    button_in(parts(window).discovery_tab(), "Start Scan")->click();
    button_in(parts(window).net_tab(), "IP Config Full")->click();
    button_in(parts(window).net_tab(), "SSL Audit")->click();
    parts(window).start_btn()->click();
    const QString pane = pane_text();
    EXPECT_THAT(pane.toStdString(), HasSubstr("Discovery error: " + reason));
    EXPECT_FALSE(pane.contains("Discovery started"));
    EXPECT_THAT(pane.toStdString(), HasSubstr("Command error: " + reason));
    EXPECT_THAT(pane.toStdString(), HasSubstr("SSL audit error: " + reason));
    EXPECT_THAT(pane.toStdString(), HasSubstr("Sampler error: " + reason));
    // Nothing would sample, so the monitor is back where it was.
    EXPECT_FALSE(parts(window).monitoring());
    EXPECT_EQ(parts(window).start_btn()->text(), "Start Monitor");
    EXPECT_EQ(parts(window).workers().live(), 0);

    const std::string log = log_text();
    for (const char* record : {"start_discovery_scan failed", "execute_command failed",
                               "run_ssl_audit failed", "Sampler error"})
        EXPECT_THAT(log, HasSubstr(std::string(" ERROR ") + record +
                                   "\n  Type: std::system_error\n  Message: " + reason))
            << record;

    // The window still answers: the list clears and lines still arrive.
    button_in(parts(window).discovery_tab(), "Clear")->click();
    window->update_log("still answering");
    EXPECT_TRUE(wait_for_text("still answering"));
}

}  // namespace
