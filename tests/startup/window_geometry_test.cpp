#include "startup/window_geometry.h"

#include <gtest/gtest.h>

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
