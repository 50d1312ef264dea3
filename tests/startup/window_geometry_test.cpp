#include "startup/window_geometry.h"

#include <gtest/gtest.h>

#include <vector>

struct ScreenCase {
    int sw, sh;
    WindowGeometry expected;
};

class InitialGeometry : public testing::TestWithParam<ScreenCase> {};

TEST_P(InitialGeometry, OpensAtMinimumSizeCentredAndClampedToTheEdge) {
    const auto& c = GetParam();
    EXPECT_EQ(initial_window_geometry(1200, 820, c.sw, c.sh), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Screens, InitialGeometry,
                         testing::Values(
                             // 620 wider and 180 taller than the window
                             ScreenCase{1920, 1080, {1300, 900, 310, 90}},
                             // 66 wider, 132 lower
                             ScreenCase{1366, 768, {1300, 900, 33, 0}},
                             // smaller both ways
                             ScreenCase{1024, 600, {1300, 900, 0, 0}},
                             // a huge screen still does not exceed the desired size's floor
                             ScreenCase{3840, 2160, {1300, 900, 1270, 630}}));

TEST(InitialGeometry, LargerDesiredSizeIsCappedByScreenLessMargin) {
    EXPECT_EQ(initial_window_geometry(2000, 1500, 1920, 1080),
              (WindowGeometry{1840, 1000, 40, 40}));
}

TEST(GrownWindowHeight, GrowsBy200CappedAt40BelowScreen) {
    EXPECT_EQ(grown_window_height(900, 1440), 1100);
    EXPECT_EQ(grown_window_height(900, 1000), 960);
    EXPECT_EQ(grown_window_height(600, 2000), 900);
}

// A screen whose available area holds the 1300 x 900 window and its frame keeps the rule
// above; a smaller one (a laptop, a scaled screen, a taskbar) gets the largest window that fits
// in the area, centred there, which may be made smaller.
TEST(PlaceWindow, FitsTheAvailableAreaOnlyWhereTheMinimumWindowDoesNot) {
    struct Case {
        int sw, sh;
        ScreenArea available;
        WindowPlacement expected;
    };
    for (const auto& c : std::vector<Case>{
             {1920, 1080, {0, 0, 1920, 1040}, {{1300, 900, 310, 90}, 1300, 900}},
             {1366, 768, {0, 0, 1366, 728}, {{1300, 688, 25, 0}, 800, 560}},
             // 1920 x 1080 at 150 %, the taskbar at the bottom
             {1280, 720, {0, 0, 1280, 680}, {{1264, 640, 0, 0}, 800, 560}},
             // an area that does not start at the screen's corner (a taskbar on the left)
             {1366, 768, {60, 0, 1306, 768}, {{1290, 728, 60, 0}, 800, 560}},
             // smaller than the small-screen minimum itself
             {800, 600, {0, 0, 800, 560}, {{784, 520, 0, 0}, 784, 520}},
         }) {
        EXPECT_EQ(place_window(1200, 820, c.sw, c.sh, c.available), c.expected)
            << c.sw << "x" << c.sh;
    }
}
