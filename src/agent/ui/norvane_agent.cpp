#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "agent/agent_server.h"
#include "app/norvane.h"
#include "app/slot_guard.h"
#include "app/theme.h"
#include "common/diagnostic_log.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "core/constants.h"

namespace {

// A reply worth printing: not absent, and not an empty or false value.
bool has_content(const std::optional<nlohmann::ordered_json>& reply) {
    if (!reply) return false;
    const auto& v = *reply;
    if (v.is_null()) return false;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string() || v.is_object() || v.is_array()) return !v.empty();
    return true;
}

}  // namespace

// "Remote Agent (MVP)": the agent's address with "Query Agent" beside it, and "Start Local
// Agent" centred under them, each button 120 px wide.
QWidget* Norvane::build_agent_block() {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(make_label("Remote Agent (MVP)", 12, true));
    auto* agent_grid = new QGridLayout;
    agent_grid->addWidget(new QLabel("Agent IP:"), 0, 0);
    agent_ip_entry = new QLineEdit;
    agent_ip_entry->setFixedWidth(140);
    agent_grid->addWidget(agent_ip_entry, 0, 1);
    auto* query_btn = make_button("Query Agent", palette::NEUTRAL, 120);
    auto* agent_btn = make_button("Start Local Agent", palette::NEUTRAL, 120);
    query_btn->setObjectName("query_agent_button");
    agent_btn->setObjectName("local_agent_button");
    agent_btn->setToolTip(
        "Answer Norvane on this machine's networks on TCP port 50050; press "
        "again to stop");
    agent_grid->addWidget(query_btn, 0, 2);
    agent_grid->addWidget(agent_btn, 1, 0, 1, 3, Qt::AlignHCenter);
    agent_grid->setColumnStretch(3, 1);
    column->addLayout(agent_grid);
    on_click(query_btn, this, "query_agent_ui", [this] { query_agent_ui(); });
    on_click(agent_btn, this, "toggle_local_agent", [this] { toggle_local_agent(); });
    return block;
}

void Norvane::toggle_local_agent() {
    if (agent_server) {
        agent_stop->set();
        agent_server->socket->close();
        agent_server.reset();
        update_log("Local agent stopped.");
        return;
    }
    // A fresh event for each start: the old loop keeps its own, set for good.
    agent_stop = std::make_shared<StopEvent>();
    // This machine's networks as they are at each connection, and the networks the technician
    // listed (peers across a router or a VPN).
    const NetworkList extra = read_network_list(std::string(AGENT_ALLOW_FILE));
    for (const std::string& problem : extra.problems) {
        diag_log().warning("agent allow list: " + problem);
        update_log("Agent allow list: " + problem);
    }
    const AllowedPeers allowed = AllowedPeers::local_and(extra.networks);
    AgentServerOptions options;
    options.allowed = allowed;
    // A loop that ends by itself says so, and the next press starts the agent again.
    options.failed = [this, stop = agent_stop](const std::string& reason) {
        post([this, stop, reason] {
            if (!agent_server || agent_stop != stop) return;  // already stopped or restarted
            agent_server.reset();
            update_log("Local agent stopped: " + reason);
        });
    };
    auto started = start_agent_server("0.0.0.0", AGENT_PORT, agent_stop, std::move(options));
    if (!started) {
        // The agent stays stopped; the button can be pressed again.
        diag_log().error("start_agent_server failed", started.error());
        return;
    }
    agent_thread = started->thread;
    agent_server = std::make_shared<AgentServer>(std::move(*started));
    update_log("Local agent started on port 50050 (MVP).");
    update_log("Local agent answers " + allowed.describe_now() + ".");
}

void Norvane::query_agent_ui() {
    const std::string ip = strip(agent_ip_entry->text().toStdString());
    if (ip.empty()) {
        dialogs().warn("Agent", "Enter agent IP to query.");
        return;
    }
    update_log("Querying agent " + ip + " ...");
    start_worker(
        [this, ip] {
            const auto reply = query_agent(ip, AGENT_PORT, "SYSINFO");
            if (has_content(reply)) {
                update_log("Agent " + ip + " response: " + log_text(*reply));
            } else {
                update_log("Agent " + ip + " no response or error.");
            }
        },
        nullptr, "Agent query error", "query_agent_ui failed");
}
