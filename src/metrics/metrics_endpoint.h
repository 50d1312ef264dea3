#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent/allowed_peers.h"
#include "common/result.h"
#include "metrics/endpoint_security.h"
#include "metrics/gzip_text.h"

// How a metrics endpoint treats its peers.
struct MetricsEndpointOptions {
    // Peers answered; the others are closed at once, unanswered.
    AllowedPeers allowed;
    // Figures read at each request (the program's own), served after the page and before the
    // endpoint's counters; may be empty.
    std::function<std::string()> live = nullptr;
    // TLS and the users who may log in (a web-config file's); null: plain HTTP, no login. The TLS
    // handshake counts towards request_limit.
    std::shared_ptr<EndpointSecurity> security = nullptr;
    // The request's head (request line and fields) must arrive within this time and size, else
    // the connection is closed: a scraper sends it at once, and a peer that never ends its
    // request holds nothing for long.
    std::chrono::milliseconds request_limit{2000};
    std::size_t request_bytes = 16384;
    // Sending the page, which for a big scan is megabytes to a scraper far away.
    std::chrono::milliseconds answer_limit{60000};
    // Connections served at the same time; more are closed at once. Each answer holds a copy
    // of the page while it goes out.
    int max_connections = 8;
    // Connections served at the same time for one peer address; more are closed at once, so a
    // few slow peers cannot take every slot.
    int max_per_peer = 2;
};

// A page as it is kept: the text, or (`gzip` set, `text` empty) the text in gzip, left open so
// that each answer can end it with the endpoint's own counters.
struct MetricsText {
    std::string text;
    std::shared_ptr<const OpenGzip> gzip;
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

// An HTTP (or HTTPS) endpoint for a Prometheus server: GET (or HEAD) /metrics answers the page
// followed by
// the live figures and the endpoint's own counters (only those while there is no page; in gzip when
// the page is kept so and the peer accepts it, never compressed whole on the fly), any other path
// 404, any other method 405. One request per connection; no body, no ranges: the head is read by a
// parser of its own that looks at nothing else. Runs until destroyed.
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
