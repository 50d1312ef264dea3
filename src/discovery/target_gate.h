#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Targets of a sweep held back until another probe speaks for them. The ARP sweep of a directly
// attached network releases each address that answered, so echo requests go only to neighbours
// that exist: the kernel's own neighbour resolution of every absent address is what makes a
// plain echo sweep of a large local network slow. Thread-safe.
class TargetGate {
  public:
    struct Released {
        std::size_t index;
        bool known_present;  // released because it answered: asked once, a retry adds nothing
    };

    explicit TargetGate(std::vector<bool> held);

    bool held(std::size_t index) const;  // at the start; fixed

    // `index` answered the other probe. Any thread; a second release of it is ignored.
    void release(std::size_t index);
    // No more releases. When `whole` is false the other probe broke off, so every target still
    // held is released for the ordinary requests and retries.
    void close(bool whole);

    // What was released since the last call; `closed` says whether the gate was closed (then
    // nothing comes after this list).
    std::vector<Released> take(bool& closed);
    // The held targets never released: absent, once the gate was closed whole.
    std::vector<bool> never_released() const;

  private:
    mutable std::mutex mutex_;
    const std::vector<bool> held_;
    std::vector<bool> released_;
    std::vector<Released> queue_;
    bool closed_ = false;
};
