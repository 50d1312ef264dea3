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

WindowPlacement place_window(int desired_w, int desired_h, int screen_w, int screen_h,
                             const ScreenArea& available) {
    WindowPlacement p{initial_window_geometry(desired_w, desired_h, screen_w, screen_h),
                      MIN_WINDOW_WIDTH, MIN_WINDOW_HEIGHT};
    const int room_w = available.w - FRAME_ALLOWANCE_W;
    const int room_h = available.h - FRAME_ALLOWANCE_H;
    if (room_w >= MIN_WINDOW_WIDTH && room_h >= MIN_WINDOW_HEIGHT) return p;
    p.geometry.w = std::min(p.geometry.w, room_w);
    p.geometry.h = std::min(p.geometry.h, room_h);
    p.geometry.x = available.x + std::max(0, (room_w - p.geometry.w) / 2);
    p.geometry.y = available.y + std::max(0, (room_h - p.geometry.h) / 2);
    p.min_w = std::min(p.geometry.w, SMALL_SCREEN_MIN_W);
    p.min_h = std::min(p.geometry.h, SMALL_SCREEN_MIN_H);
    return p;
}

int grown_window_height(int current_h, int screen_h) {
    return std::min(screen_h - 40, std::max(current_h + 200, MIN_WINDOW_HEIGHT));
}
