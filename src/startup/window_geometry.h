#pragma once

struct WindowGeometry {
    int w = 0;
    int h = 0;
    int x = 0;
    int y = 0;
    bool operator==(const WindowGeometry&) const = default;
};

// Caps the desired size to the screen less the margin, then lifts it to the minimum size and
// centres it, clamping at the top-left screen edge.
WindowGeometry initial_window_geometry(int desired_w, int desired_h, int screen_w, int screen_h);

// The part of a screen windows may use (less the taskbar), in the desktop's pixels (scaled).
struct ScreenArea {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// Room a window's frame takes around its content (title bar, borders) on the desktops Norvane
// runs on; the real frame is known only once the window is shown.
inline constexpr int FRAME_ALLOWANCE_W = 16;
inline constexpr int FRAME_ALLOWANCE_H = 40;
// How small a window on a small screen may be made: its tabs scroll below that.
inline constexpr int SMALL_SCREEN_MIN_W = 800;
inline constexpr int SMALL_SCREEN_MIN_H = 560;

struct WindowPlacement {
    WindowGeometry geometry;
    int min_w = 0;
    int min_h = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// Where the window opens and how small it may be made. Where the available area holds the
// minimum window with its frame: initial_window_geometry on the whole screen, and the minimum
// size. On a smaller area (a 1366 x 768 laptop, 1920 x 1080 at 150 %): the largest window that
// fits it, centred in it, and it may be made smaller, down to SMALL_SCREEN_MIN_*.
WindowPlacement place_window(int desired_w, int desired_h, int screen_w, int screen_h,
                             const ScreenArea& available);

// Height to grow to when the toolbar lies below the window's bottom edge.
int grown_window_height(int current_h, int screen_h);
