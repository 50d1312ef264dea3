#include "startup/window_geometry.h"

#include <algorithm>

#include "core/constants.h"

WindowGeometry initial_window_geometry(int desired_w, int desired_h, int screen_w, int screen_h) {
    WindowGeometry g;
    g.w = std::max(std::min(desired_w, screen_w - WINDOW_MARGIN), MIN_WINDOW_WIDTH);
    g.h = std::max(std::min(desired_h, screen_h - WINDOW_MARGIN), MIN_WINDOW_HEIGHT);
    // Floor division, so a screen smaller than the window still lands on 0 after the clamp.
    auto half = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    g.x = std::max(0, half(screen_w - g.w));
    g.y = std::max(0, half(screen_h - g.h));
    return g;
}

int grown_window_height(int current_h, int screen_h) {
    return std::min(screen_h - 40, std::max(current_h + 200, MIN_WINDOW_HEIGHT));
}
