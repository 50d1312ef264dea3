#include "monitor/traffic_buffer.h"

#include <algorithm>

std::pair<double, double> graph_y_range(const std::deque<double>& values) {
    const double maxv = values.empty() ? 1.0 : *std::max_element(values.begin(), values.end());
    return {-0.5, maxv + std::max(2.0, 0.2 * maxv)};
}
