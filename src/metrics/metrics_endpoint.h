#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/interface_addresses.h"
#include "common/result.h"

// How a metrics endpoint treats its peers.
struct MetricsEndpointOptions {
    // Peers answered; the others are closed at once, unanswered. Empty: every peer.
    std::vector<Ipv4Network> allowed;
    // The whole request (request line and headers) must arrive within this time and size, else
    // the connection is closed: a peer that never ends its request holds nothing for long.
    std::chrono::milliseconds request_limit{5000};
    std::size_t request_bytes = 16384;
    // Sending the page, which for a big scan is megabytes to a scraper far away.
    std::chrono::milliseconds answer_limit{60000};
    // Connections served at the same time; more are closed at once. Each answer holds a copy
    // of the page while it goes out.
    int max_connections = 8;
};

// A page as it is kept: the text, or the text in gzip.
struct MetricsText {
    std::string bytes;
    bool gzipped = false;
};

// The page to serve, made or taken when a request comes; null while there is none yet.
using MetricsPage = std::function<std::shared_ptr<const MetricsText>()>;

// The page of the last completed run, replaced as a whole; readers keep the one they took. It is
// kept in gzip (a scan's page is mostly repeats: a /16 of hosts takes about a tenth of its text),
// which goes out as it is to a scraper that accepts gzip, as Prometheus does.
class PublishedPage {
  public:
    // When the text cannot be compressed it is kept as it is, with the reason in the
    // diagnostic log.
    void publish(const std::string& text);
    std::shared_ptr<const MetricsText> current() const;

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<const MetricsText> page_;
};

// An HTTP endpoint for a Prometheus server: GET /metrics answers the page (an empty page while
// there is none; in gzip when the page is kept so and the peer accepts it, never compressed on
// the fly), anything else 404. One request per connection. Runs until destroyed.
class MetricsEndpoint {
  public:
    // Listens on `host`:`port` (IPv4; port 0 picks a free one). A failure to bind or listen
    // comes back with the system's reason.
    static Result<std::unique_ptr<MetricsEndpoint>> start(const std::string& host, int port,
                                                          MetricsPage page,
                                                          MetricsEndpointOptions options = {});
    ~MetricsEndpoint();
    MetricsEndpoint(const MetricsEndpoint&) = delete;
    MetricsEndpoint& operator=(const MetricsEndpoint&) = delete;

    int port() const;

    struct State;

  private:
    explicit MetricsEndpoint(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};
