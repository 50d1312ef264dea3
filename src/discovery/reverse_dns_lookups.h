#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/socket_calls.h"
#include "common/stop_event.h"

// Reverse DNS names of many hosts through the system's resolver, `at_once` lookups at a time,
// each waited for at most `limit`. The resolver's call blocks as long as it likes, so a lookup
// that overruns is given up (its thread ends on its own later), and after `at_once` lookups in
// a row without an answer the resolver counts as dead: nothing more is asked of it, so a dead
// resolver costs a scan about one `limit`. Any thread may start and take.
class ReverseDnsLookups {
  public:
    using Resolve = std::function<socket_calls::ReverseName(const std::string& ip)>;
    // `resolve` runs on the lookups' threads, possibly after this object has gone.
    ReverseDnsLookups(Resolve resolve, std::size_t at_once, std::chrono::milliseconds limit);
    ~ReverseDnsLookups();
    ReverseDnsLookups(const ReverseDnsLookups&) = delete;
    ReverseDnsLookups& operator=(const ReverseDnsLookups&) = delete;

    // Asks for the name of `ip` (once, however often it is started).
    void start(const std::string& ip);
    // The name, once its lookup has ended or its time is up (from its start, or from this call
    // while it still waits for a turn); at once after `stop` is set or for an address never
    // started.
    std::optional<std::string> take(const std::string& ip, const StopEvent* stop = nullptr);
    // True once the resolver counted as dead.
    bool gave_up() const;

    // The system's resolver for a numeric address.
    static socket_calls::ReverseName system_resolve(const std::string& ip);

  private:
    struct State;
    std::shared_ptr<State> state_;
};
