// The Remote Agent block in the real window, offscreen: the local agent on port 50050 (in the
// test's own network namespace) and a query of it over loopback.
#include <QLineEdit>
#include <QPushButton>

#include <gmock/gmock.h>

#include "agent/agent_server.h"
#include "support/broken_listener.h"
#include "support/thread_sanitizer.h"
#include "support/window_fixture.h"
#include "support/window_parts.h"

class AgentPanel : public WindowTest {
  protected:
    // An agent a test leaves running would hold the port for the next test until its loop wakes.
    void TearDown() override {
        if (window && parts(window).agent_server()) window->toggle_local_agent();
        WindowTest::TearDown();
    }
};

TEST_F(AgentPanel, StartStopStartAndAQueryOfTheOwnAgentLogsItsMap) {
    auto* toggle = window->findChild<QPushButton*>("local_agent_button");
    auto* query = window->findChild<QPushButton*>("query_agent_button");
    toggle->click();
    toggle->click();
    toggle->click();
    // The test's network namespace has loopback alone.
    const QString answers = "Local agent answers this machine's networks (now 127.0.0.0/8).";
    EXPECT_EQ(pane_text(),
              "Local agent started on port 50050 (MVP).\n" + answers +
                  "\nLocal agent stopped.\nLocal agent started on port 50050 (MVP).\n" + answers);
    EXPECT_EQ(toggle->text(), "Start Local Agent");

    query->click();
    ASSERT_EQ(script->shown.size(), 1u);
    EXPECT_EQ(script->shown[0].title, "Agent");
    EXPECT_EQ(script->shown[0].text, "Enter agent IP to query.");

    parts(window).agent_ip_entry()->setText(" 127.0.0.1 ");
    query->click();
    ASSERT_TRUE(wait_for_text("Agent 127.0.0.1 "));
    ASSERT_TRUE(parts(window).workers().wait_idle(std::chrono::seconds(10)));
    EXPECT_THAT(pane_text().toStdString(),
                testing::MatchesRegex("(.|\n)*Querying agent 127.0.0.1 ...\nAgent 127.0.0.1 "
                                      "response: \\{'status': 'OK', 'platform': '[^']+', 'cpu': "
                                      "[0-9.]+, 'mem': [0-9.]+\\}"));

    toggle->click();  // stopped: the query now finds nobody
    query->click();
    ASSERT_TRUE(wait_for_text("Agent 127.0.0.1 no response or error."));
}

TEST_F(AgentPanel, ShutdownStopsTheAgentAndFreesItsPort) {
    window->findChild<QPushButton*>("local_agent_button")->click();
    ASSERT_TRUE(parts(window).agent_server());
    const auto loop = parts(window).agent_thread();
    window->on_closing();
    EXPECT_EQ(exit_statuses, std::vector<int>{0});
    EXPECT_TRUE(loop.join_for(std::chrono::seconds(3)));
    auto again = TcpListener::open("0.0.0.0", AGENT_PORT, 5);
    EXPECT_TRUE(again) << again.error();
}

// The listening socket breaks for good under the running agent: the window says so, forgets the
// agent, and the next press starts it again.
TEST_F(AgentPanel, AnAgentThatStopsAnsweringSaysSoAndStartsAgainOnThePress) {
    if (THREAD_SANITIZER) GTEST_SKIP() << "the descriptor is replaced under the running loop";
    auto* toggle = window->findChild<QPushButton*>("local_agent_button");
    toggle->click();
    ASSERT_TRUE(parts(window).agent_server());
    ASSERT_TRUE(break_listener(AGENT_PORT));
    ASSERT_TRUE(
        wait_for_text("Local agent stopped: accepting a connection failed: Socket "
                      "operation on non-socket"));
    EXPECT_FALSE(parts(window).agent_server());
    toggle->click();
    EXPECT_TRUE(parts(window).agent_server());
    EXPECT_THAT(
        pane_text().toStdString(),
        testing::EndsWith("non-socket\nLocal agent started on port 50050 (MVP).\nLocal agent "
                          "answers this machine's networks (now 127.0.0.0/8)."));
}

// Networks across a router or a VPN, listed in the working folder; a line that is no network is
// named and left out.
TEST_F(AgentPanel, TheAllowFileAddsNetworksAndTheStartSaysWhichAreAnswered) {
    write_file(work_dir / "agent_allow.txt", "# the VPN\n10.8.0.0/24\n\n10.9.0.0/33\n192.0.2.7\n");
    window->findChild<QPushButton*>("local_agent_button")->click();
    ASSERT_TRUE(parts(window).agent_server());
    EXPECT_EQ(pane_text().toStdString(),
              "Agent allow list: agent_allow.txt line 4: '10.9.0.0/33' is not a network such as "
              "10.8.0.0/24\n"
              "Local agent started on port 50050 (MVP).\n"
              "Local agent answers this machine's networks (now 127.0.0.0/8) and 10.8.0.0/24, "
              "192.0.2.7/32.");
}
