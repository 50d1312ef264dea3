#pragma once

#include <deque>
#include <utility>

// The plotted smoothed rates, oldest first, with a fixed capacity: appending to a full buffer
// drops the oldest value.
class TrafficBuffer {
  public:
    explicit TrafficBuffer(std::size_t capacity, double fill)
        : capacity_(capacity), values_(capacity, fill) {}

    void append(double value) {
        values_.push_back(value);
        while (values_.size() > capacity_) values_.pop_front();
    }
    void reset(double fill) { values_.assign(capacity_, fill); }
    const std::deque<double>& values() const { return values_; }
    std::size_t size() const { return values_.size(); }
    double operator[](std::size_t i) const { return values_[i]; }

  private:
    std::size_t capacity_;
    std::deque<double> values_;
};

// Smoothed rates at or below this are drawn at it, so the line never touches zero.
inline constexpr double GRAPH_FLOOR = 0.01;

// The graph's y range for these values: -0.5 up to the largest value plus 2.0, or plus 20 %
// once that is more.
std::pair<double, double> graph_y_range(const std::deque<double>& values);
