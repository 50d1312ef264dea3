#include <gmock/gmock.h>

#include <thread>

#include "app/output_log.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

using OutputLogTest = WindowTest;

TEST_F(OutputLogTest, LinesFromAWorkerArriveInOrder) {
    std::thread worker([w = window.data()] {
        for (int i = 0; i < 10; ++i) w->update_log("line " + std::to_string(i));
    });
    worker.join();
    ASSERT_TRUE(wait_until([&] { return pane_text().count('\n') == 9; }));
    EXPECT_EQ(pane_text(),
              "line 0\nline 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\nline 9");
}

TEST_F(OutputLogTest, UiThreadLineLandsAboveWorkerLinesNotYetShown) {
    std::thread worker([w = window.data()] {
        w->update_log("from worker 1");
        w->update_log("from worker 2");
    });
    worker.join();  // posted, but the UI thread has not run them yet
    window->update_log("from the UI thread");
    EXPECT_EQ(pane_text(), "from the UI thread");
    ASSERT_TRUE(wait_until([&] { return pane_text().count('\n') == 2; }));
    EXPECT_EQ(pane_text(), "from the UI thread\nfrom worker 1\nfrom worker 2");
}

TEST_F(OutputLogTest, TasksAndLinesFromAWorkerKeepTheirOrder) {
    std::vector<std::string> seen;
    std::thread worker([w = window.data(), &seen] {
        w->update_log("a");
        w->post(
            [w, &seen] { seen.push_back(parts(w).output_text()->toPlainText().toStdString()); });
        w->update_log("b");
    });
    worker.join();
    ASSERT_TRUE(wait_until([&] { return pane_text() == "a\nb"; }));
    EXPECT_EQ(seen, std::vector<std::string>{"a"});
}

TEST_F(OutputLogTest, EmptyAndMultiLineTexts) {
    struct Case {
        std::vector<std::string> writes;
        QString pane;
    };
    for (const auto& c : std::vector<Case>{
             {{""}, ""},
             {{"", "x"}, "\nx"},
             {{"a", ""}, "a\n"},
             {{"\n>>> WEB CHECK"}, "\n>>> WEB CHECK"},
             {{"one\ntwo", "three"}, "one\ntwo\nthree"},
         }) {
        window->clear_output();
        for (const auto& w : c.writes) window->update_log(w);
        EXPECT_EQ(pane_text(), c.pane);
        EXPECT_EQ(parts(window).output_text()->document()->blockCount(), c.pane.count('\n') + 1);
    }
}

TEST_F(OutputLogTest, AfterClearTheNextLineIsTheFirst) {
    window->update_log("old");
    window->clear_output();
    window->update_log("new");
    EXPECT_EQ(pane_text(), "new");
}

TEST_F(OutputLogTest, LinesToAMissingPaneAreDroppedSilently) {
    delete parts(window).output_text();
    window->update_log("nowhere");
    std::thread worker([w = window.data()] { w->update_log("nowhere either"); });
    worker.join();
    QCoreApplication::processEvents();
    window->clear_output();
    EXPECT_EQ(parts(window).output_text(), nullptr);
}

TEST_F(OutputLogTest, PaneLooksLikeATerminal) {
    const auto* pane = parts(window).output_text();
    EXPECT_THAT(pane->styleSheet().toStdString(), testing::HasSubstr("background: #0d0d0d"));
    EXPECT_THAT(pane->styleSheet().toStdString(), testing::HasSubstr("color: #00FF41"));
    EXPECT_EQ(pane->font().families().front(), "Consolas");
    EXPECT_EQ(pane->font().pointSize(), 11);
    EXPECT_FALSE(pane->isReadOnly());
}
