#include "discovery/target_gate.h"

#include <utility>

TargetGate::TargetGate(std::vector<bool> held)
    : held_(std::move(held)), released_(held_.size(), false) {}

bool TargetGate::held(std::size_t index) const {
    return index < held_.size() && held_[index];
}

void TargetGate::release(std::size_t index) {
    std::lock_guard lock(mutex_);
    if (closed_ || !held(index) || released_[index]) return;
    released_[index] = true;
    queue_.push_back({index, true});
}

void TargetGate::close(bool whole) {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    if (whole) return;
    for (std::size_t i = 0; i < held_.size(); ++i)
        if (held_[i] && !released_[i]) {
            released_[i] = true;
            queue_.push_back({i, false});
        }
}

std::vector<TargetGate::Released> TargetGate::take(bool& closed) {
    std::lock_guard lock(mutex_);
    closed = closed_;
    return std::exchange(queue_, {});
}

std::vector<bool> TargetGate::never_released() const {
    std::lock_guard lock(mutex_);
    std::vector<bool> out(held_.size(), false);
    for (std::size_t i = 0; i < held_.size(); ++i) out[i] = held_[i] && !released_[i];
    return out;
}
