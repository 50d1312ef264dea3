#include "cli/agent_command.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>

#include "agent/agent_server.h"
#include "cli/cli_log.h"
#include "cli/console_streams.h"
#include "cli/listen_options.h"
#include "cli/option_reader.h"
#include "cli/stderr_lines.h"
#include "cli/stop_request.h"
#include "common/diagnostic_log.h"
#include "common/ip_address.h"
#include "common/json_writer.h"
#include "common/system_metrics.h"
#include "common/text.h"
#include "metrics/agent_metrics.h"
#include "metrics/metrics_endpoint.h"
#include "metrics/self_metrics.h"

namespace {

// How long a stopping agent waits for its accept loop, for the requests in flight and for
// standard error to take its last lines.
constexpr auto STOP_WAIT = std::chrono::seconds(2);

std::optional<double> parse_seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !(value > 0) || value > 3600)
        return std::nullopt;
    return value;
}

// What `agent serve` was asked to do.
struct ServeOptions {
    std::string listen = "0.0.0.0";
    int port = AGENT_PORT;
    AllowList allowed;
    std::string log_path;
    std::optional<ListenAddress> metrics_listen;
    std::string web_config;  // TLS and logins for the metrics
};

// The options as given, or the usage error to print.
Result<ServeOptions> parse_serve_options(const std::vector<std::string>& args) {
    ServeOptions o;
    const auto read = read_arguments(args, {{}, {"--allow"}});
    if (!read) return Failure{read.error()};
    for (const Argument& a : *read) {
        const std::string v = a.value.value_or("");
        if (a.name == "--listen") {
            unsigned ignored = 0;
            if (!parse_ipv4(v, ignored)) return Failure{"--listen needs an IPv4 address"};
            o.listen = v;
        } else if (a.name == "--port") {
            const std::optional<int> p = parse_port(v);
            if (!p) return Failure{"--port needs a port number"};
            o.port = *p;
        } else if (a.name == "--allow") {
            if (!add_allowed(o.allowed, v))
                return Failure{"--allow needs a network such as 192.168.1.0/24 or fd00:8::/64"};
        } else if (a.name == "--log" && !v.empty()) {
            o.log_path = v;
        } else if (a.name == "--metrics-listen") {
            o.metrics_listen = parse_listen_address(v);
            if (!o.metrics_listen)
                return Failure{
                    "--metrics-listen needs an address and port, e.g. 0.0.0.0:9105 or [::]:9105"};
        } else if (a.name == "--web-config") {
            if (v.empty()) return Failure{"--web-config needs a file name"};
            o.web_config = v;
        } else {
            return Failure{
                "agent serve takes --listen ADDR, --port N, --allow CIDR, --metrics-listen "
                "ADDR:PORT, --web-config FILE and --log PATH"};
        }
    }
    if (!o.web_config.empty() && !o.metrics_listen)
        return Failure{"--web-config goes with --metrics-listen"};
    // The agent listens on IPv4 alone: a list of IPv6 networks only would let no one in.
    if (!o.allowed.v6.empty() && o.allowed.v4.empty())
        return Failure{
            "--allow names IPv6 networks only, but the agent listens on IPv4 (--listen): it "
            "would answer no one; add the IPv4 networks to answer"};
    return o;
}

// The agent's counters, this machine's figures and the process's own, served for a scraper.
Result<std::unique_ptr<MetricsEndpoint>> start_agent_metrics(
    const ListenAddress& where, std::function<AgentCounters()> counters,
    const AllowedPeers& allowed, std::shared_ptr<EndpointSecurity> security) {
    MetricsEndpointOptions options;
    options.allowed = allowed;
    options.security = std::move(security);
    return MetricsEndpoint::start(
        where.host, where.port,
        [counters = std::move(counters)] {
            return std::make_shared<const MetricsText>(
                MetricsText{agent_metrics_text(counters(), read_machine_figures()) +
                                build_info_text() + process_metrics_text(),
                            nullptr});
        },
        std::move(options));
}

// Why the agent stopped by itself; set from its accept thread.
struct AgentFailure {
    std::atomic<bool> failed{false};
    std::mutex mutex;
    std::string reason;
};

// Stops accepting, lets the requests in flight finish, says how the agent ended and returns
// the exit status (1 when it stopped by itself, so that a service manager restarts it).
int stop_serving(AgentServer& server, StderrLines& lines, AgentFailure& failure) {
    server.socket->close();
    server.thread.join_for(STOP_WAIT);
    // Requests in flight finish first, so their lines come before the last one.
    const auto deadline = std::chrono::steady_clock::now() + STOP_WAIT;
    while (server.handlers_active() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int status = 0;
    if (failure.failed) {
        std::lock_guard lock(failure.mutex);
        lines.add("norvane-cli: the agent stopped answering: " + failure.reason);
        status = 1;
    } else {
        lines.add("Agent stopped.");
    }
    const bool written = lines.drain(STOP_WAIT);
    if (written && server.handlers_active() == 0) return status;
    // A handler still waits on its peer, or standard error is not read: neither may hold the
    // process, and neither may run into the destruction of what it uses.
    diag_log().close();
    std::_Exit(status);
}

int serve(const std::vector<std::string>& args) {
    auto parsed = parse_serve_options(args);
    if (!parsed) return usage_error(parsed.error());
    ServeOptions& o = *parsed;
    // The event lives until the process ends: the signal watcher keeps using it.
    static auto& interrupted = *new std::shared_ptr<StopEvent>(std::make_shared<StopEvent>());
    route_interrupts_to(*interrupted);
    // A reader of standard error that goes away must not end the agent.
    ignore_broken_pipe_signal();
    open_cli_log(o.log_path);
    // Served lines go out through their own writer: a standard error nobody reads holds up
    // only that writer, never the handlers. It lives until the process ends, as does the
    // record of a failure, which the accept thread may write late.
    static auto& lines = *new StderrLines();
    static auto& failure = *new AgentFailure();

    for (const Ipv4Network& n : o.allowed.v4)
        if (n.prefix == 0)
            lines.add("norvane-cli: warning: --allow " + ipv4_text(n.address) +
                      "/0 lets every IPv4 peer that reaches this port query the agent");
    for (const Ipv6Network& n : o.allowed.v6)
        if (n.prefix == 0)
            lines.add("norvane-cli: warning: --allow " + network_text(n) +
                      " lets every IPv6 peer that reaches the metrics port scrape it");
    const AllowedPeers allowed = allowed_peers(o.allowed);
    AgentServerOptions options;
    options.allowed = allowed;
    options.served = [](const std::string& line) { lines.add(line); };
    options.failed = [](const std::string& reason) {
        {
            std::lock_guard lock(failure.mutex);
            failure.reason = reason;
        }
        failure.failed = true;
        interrupted->set();
    };
    auto server = start_agent_server(o.listen, o.port, interrupted, std::move(options));
    if (!server) {
        lines.add("norvane-cli: " + server.error());
        lines.drain(STOP_WAIT);
        return 1;
    }
    std::unique_ptr<MetricsEndpoint> metrics;
    std::shared_ptr<EndpointSecurity> security;
    if (o.metrics_listen) {
        auto loaded = web_config_security(o.web_config);
        if (!loaded) {
            lines.add("norvane-cli: " + loaded.error());
            server->socket->close();
            lines.drain(STOP_WAIT);
            return 2;
        }
        security = *loaded;
        auto endpoint = start_agent_metrics(*o.metrics_listen, server->counters, allowed, security);
        if (!endpoint) {
            lines.add("norvane-cli: metrics: " + endpoint.error());
            server->socket->close();
            lines.drain(STOP_WAIT);
            return 1;
        }
        metrics = std::move(*endpoint);
    }
    lines.add("Agent listening on " + o.listen + ":" + std::to_string(server->socket->port()) +
              (metrics ? "; metrics on " +
                             metrics_url(o.metrics_listen->host, metrics->port(), security.get())
                       : "") +
              "; answering " + allowed.describe_now() + "; Ctrl-C stops it.");
    if (const std::string warning = web_config_warning(security.get()); !warning.empty())
        lines.add("norvane-cli: warning: --web-config: " + warning);
    while (!interrupted->wait_for(std::chrono::seconds(1))) {
    }
    metrics.reset();
    return stop_serving(*server, lines, failure);
}

int query(const std::vector<std::string>& args) {
    ignore_broken_pipe_signal();
    std::string host, cmd = "SYSINFO";
    int port = AGENT_PORT;
    double timeout = 3.0;
    bool raw = false;
    const auto read = read_arguments(args, {{"--json"}, {}});
    if (!read) return usage_error(read.error());
    for (const Argument& a : *read) {
        const std::string v = a.value.value_or("");
        if (a.name == "--json") {
            raw = true;
        } else if (a.name == "--cmd" && !v.empty()) {
            cmd = v;
        } else if (a.name == "--port") {
            const std::optional<int> p = parse_port(v);
            if (!p) return usage_error("--port needs a port number");
            port = *p;
        } else if (a.name == "--timeout") {
            const auto s = parse_seconds(v);
            if (!s) return usage_error("--timeout needs a number of seconds");
            timeout = *s;
        } else if (!a.option && host.empty()) {
            host = a.name;
        } else {
            return usage_error(
                "agent query takes HOST [--cmd C] [--port N] [--timeout S] [--json]");
        }
    }
    if (host.empty()) return usage_error("agent query needs the agent's address");
    const auto reply = ask_agent(
        host, port, cmd, std::chrono::milliseconds(static_cast<long long>(timeout * 1000.0 + 0.5)));
    if (!reply) {
        std::cerr << "norvane-cli: no reply from the agent: " << reply.error() << "\n";
        return 1;
    }
    std::cout << (raw ? json_text(*reply) : log_text(*reply)) << "\n";
    return 0;
}

}  // namespace

int agent_command(const std::vector<std::string>& args) {
    if (args.empty()) return usage_error("agent takes serve or query");
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "serve") return serve(rest);
    if (args[0] == "query") return query(rest);
    return usage_error("agent takes serve or query, not '" + args[0] + "'");
}
