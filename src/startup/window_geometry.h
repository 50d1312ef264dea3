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

// Height to grow to when the toolbar lies below the window's bottom edge.
int grown_window_height(int current_h, int screen_h);
