/*
 * Checks how a stored window placement is fitted to the screens present now, and how the minimum
 * client size follows from an outer minimum, the frame and the available area. Each test runs a
 * table of cases through one function and compares whole rectangles or sizes. KeepOnScreen takes a
 * point and a size, so INT_MAX and INT_MIN can be passed as coordinates and as sizes.
 */
#include "measure/WindowPlacement.h"

#include <climits>
#include <gtest/gtest.h>

TEST(KeepOnScreen, StoredPlacementsOnTheScreensOfNow) {
    // Every result is held to this outer minimum: 815 x 655 grows to 1146 x 768, and the oversized
    // cases keep 1146 x 768 even on an 800 x 600 screen.
    const QSize minimum(1146, 768);
    const QRect full(0, 0, 1920, 1080);
    const QRect right(1920, 0, 2560, 1440);
    const QRect leftOfPrimary(-1280, 0, 1280, 1024);
    const QRect belowPanel(0, 32, 1920, 1048);
    struct Case {
        const char* what;
        QRect stored; // as x, y, width, height; extremes go through QPoint and QSize below
        std::vector<QRect> screens;
        QRect expected;
    };
    // At y 1070 the window moves to 1080 - 800 = 280. At x 1800 only 120 of 1200 pixels show, so
    // it moves to 1920 - 1200 = 720. At x 1320 exactly half shows, 600, and it stays. At (200,
    // 100) on 800 x 600 only 600 of 1146 shows, so it goes to the corner. A window on no present
    // screen lands on the first listed screen, clamped the same way.
    const Case cases[] = {
        {"on screen: stays", {100, 80, 1200, 800}, {full}, {100, 80, 1200, 800}},
        {"first start: frame at the corner, minimum size",
         {0, 0, 815, 655},
         {full},
         {0, 0, 1146, 768}},
        {"title bar above the screen: moved down",
         {300, -20, 1200, 800},
         {full},
         {300, 0, 1200, 800}},
        {"title bar under a top panel: moved below it",
         {0, 0, 1200, 800},
         {belowPanel},
         {0, 32, 1200, 800}},
        {"title bar at the bottom edge: moved up",
         {100, 1070, 1200, 800},
         {full},
         {100, 280, 1200, 800}},
        {"mostly beyond the right edge: moved in",
         {1800, 100, 1200, 800},
         {full},
         {720, 100, 1200, 800}},
        {"half beyond the right edge: stays",
         {1320, 100, 1200, 800},
         {full},
         {1320, 100, 1200, 800}},
        {"on a second screen that is there: stays",
         {2000, 100, 1200, 800},
         {full, right},
         {2000, 100, 1200, 800}},
        {"on a screen left of the primary: stays",
         {-1200, 100, 1146, 768},
         {full, leftOfPrimary},
         {-1200, 100, 1146, 768}},
        {"on a screen no longer there: onto the primary",
         {5000, 3000, 1200, 800},
         {full, right},
         {720, 280, 1200, 800}},
        {"larger than the screen, half shown: stays",
         {0, 0, 1146, 768},
         {{0, 0, 800, 600}},
         {0, 0, 1146, 768}},
        {"larger than the screen, mostly off: at its corner, minimum size",
         {200, 100, 1146, 768},
         {{0, 0, 800, 600}},
         {0, 0, 1146, 768}},
        {"no screens: only bounded", {100, 80, 1200, 800}, {}, {100, 80, 1200, 800}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepOnScreen(c.stored.topLeft(), c.stored.size(), c.screens, minimum), c.expected)
            << c.what;
}

// An x of INT_MAX comes back as 1920 - 1200 = 720, an INT_MAX size shrinks to the 1920 x 1080
// screen, and INT_MIN sizes rise to the minimum.
TEST(KeepOnScreen, ExtremeStoredValuesGiveAWindowOnTheScreen) {
    const QSize minimum(1146, 768);
    const std::vector<QRect> screens = {{0, 0, 1920, 1080}};
    struct Case {
        QPoint topLeft;
        QSize size;
        QRect expected;
    };
    const Case cases[] = {
        {{INT_MAX, 0}, {1200, 800}, {720, 0, 1200, 800}},
        {{0, 0}, {INT_MAX, INT_MAX}, {0, 0, 1920, 1080}},
        {{INT_MAX, INT_MAX}, {INT_MAX, INT_MAX}, {0, 0, 1920, 1080}},
        {{INT_MIN, INT_MIN}, {1200, 800}, {0, 0, 1200, 800}},
        {{-2147483647, 5}, {INT_MIN, INT_MIN}, {0, 5, 1146, 768}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KeepOnScreen(c.topLeft, c.size, screens, minimum), c.expected)
            << c.topLeft.x() << "," << c.topLeft.y() << " " << c.size.width() << "x"
            << c.size.height();
    // Without screens the values are bounded to what a window system takes.
    EXPECT_EQ(KeepOnScreen({INT_MAX, INT_MIN}, {INT_MAX, 10}, {}, minimum),
              QRect(WindowCoordinateLimit, -WindowCoordinateLimit, WindowCoordinateLimit, 768));
}

// The result is the outer minimum less the frame, capped by the available area less the frame.
// With the 1, 22, 1, 4 frame, 1146 x 768 becomes 1144 x 742, and 1366 x 740 caps the height at 740
// - 26 = 714. An empty available size sets no cap, and a height driven below 1 comes back as 1.
TEST(MinimumClientSize, TheFrameCountsAndTheScreenBounds) {
    const QSize outer(1146, 768);
    const QMargins openbox(1, 22, 1, 4); // border, title bar, handle
    struct Case {
        const char* what;
        QMargins frame;
        QSize available;
        QSize expected;
    };
    const Case cases[] = {
        {"frame not known yet, large screen", {}, {1920, 1080}, {1146, 768}},
        {"frame known: the outer size is the minimum", openbox, {1920, 1080}, {1144, 742}},
        {"1366 x 768: the maximised window fits", openbox, {1366, 768}, {1144, 742}},
        {"a panel of 28 pixels", openbox, {1366, 740}, {1144, 714}},
        {"a screen narrower than the minimum", openbox, {1024, 600}, {1022, 574}},
        {"frame not known, small screen", {}, {1024, 600}, {1024, 600}},
        {"no screen", openbox, {}, {1144, 742}},
        {"a frame larger than the screen", {0, 900, 0, 0}, {1366, 768}, {1146, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MinimumClientSize(outer, c.frame, c.available), c.expected) << c.what;
}
