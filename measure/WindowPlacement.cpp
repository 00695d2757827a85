/*
 * Keeps a restored window reachable and works out the minimum client size. KeepOnScreen copies
 * rectangles into 64-bit Spans so sums of stored coordinates cannot overflow. It picks the screen
 * showing most of the window, then either keeps the window or shrinks it to that screen and slides
 * it inside. ToRect bounds the result back to WindowCoordinateLimit. MinimumClientSize stands
 * alone, using plain int arithmetic.
 */
#include "WindowPlacement.h"

#include <algorithm>
#include <cstdint>

namespace {

// A title bar needs this much of the screen below its top edge to be grabbed.
constexpr int64_t kTitleBarReach = 30;

// Plain 64-bit edges: stored values may be anything, and QRect's own arithmetic overflows.
struct Span {
    int64_t Left, Top, Width, Height;
    int64_t Right() const { return Left + Width; }
    int64_t Bottom() const { return Top + Height; }
};

Span FromRect(const QRect& r) {
    return {r.left(), r.top(), r.width(), r.height()};
}

int64_t Overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    // Length shared by [a0, a1) and [b0, b1), or 0 when they are apart: 0..100 and 60..200 share
    // 40.
    return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

int64_t VisibleArea(const Span& w, const Span& s) {
    return Overlap(w.Left, w.Right(), s.Left, s.Right()) *
           Overlap(w.Top, w.Bottom(), s.Top, s.Bottom());
}

int64_t Bounded(int64_t value, int64_t low, int64_t high) {
    // When high is below low, the result is low.
    return std::clamp(value, low, std::max(low, high));
}

// The start on the screen's axis: as stored when the window fits there, else the nearest
// start that keeps it inside; a window larger than the screen starts at its edge.
int64_t PlaceOnAxis(int64_t start, int64_t length, int64_t screenStart, int64_t screenLength) {
    // Start 1500, length 800 on a screen 0..1920 gives 1120. With length 2000 the upper bound is
    // -80, below 0, so the start is 0.
    return Bounded(start, screenStart, screenStart + screenLength - length);
}

QRect ToRect(const Span& w) {
    const auto limited = [](int64_t v) {
        return int(std::clamp<int64_t>(v, -WindowCoordinateLimit, WindowCoordinateLimit));
    };
    return {limited(w.Left), limited(w.Top), limited(w.Width), limited(w.Height)};
}

} // namespace

QRect KeepOnScreen(QPoint frameTopLeft, QSize size, const std::vector<QRect>& screens,
                   QSize minimum) {
    // At least 1, so a zero or negative minimum still gives a window with area.
    const int64_t minWidth = std::clamp(minimum.width(), 1, WindowCoordinateLimit);
    const int64_t minHeight = std::clamp(minimum.height(), 1, WindowCoordinateLimit);
    Span w{Bounded(frameTopLeft.x(), -WindowCoordinateLimit, WindowCoordinateLimit),
           Bounded(frameTopLeft.y(), -WindowCoordinateLimit, WindowCoordinateLimit),
           Bounded(size.width(), minWidth, WindowCoordinateLimit),
           Bounded(size.height(), minHeight, WindowCoordinateLimit)};
    if (screens.empty())
        return ToRect(w);

    const auto most =
        std::max_element(screens.begin(), screens.end(), [&w](const QRect& a, const QRect& b) {
            return VisibleArea(w, FromRect(a)) < VisibleArea(w, FromRect(b));
        });
    const Span s = FromRect(VisibleArea(w, FromRect(*most)) > 0 ? *most : screens.front());

    // The top edge must lie at least kTitleBarReach above the screen's bottom, and the window must
    // share some columns with it.
    const bool titleBarOnScreen = w.Top >= s.Top && w.Top <= s.Bottom() - kTitleBarReach &&
                                  Overlap(w.Left, w.Right(), s.Left, s.Right()) > 0;
    // An 800x600 window at x = 1500 on a 1920-wide screen shows 420x600; twice that, 504000, is at
    // least 480000, so it stays.
    if (titleBarOnScreen && 2 * VisibleArea(w, s) >= w.Width * w.Height)
        return ToRect(w);

    // The minimum is applied last, so it wins over a smaller screen.
    w.Width = std::max(std::min(w.Width, s.Width), minWidth);
    w.Height = std::max(std::min(w.Height, s.Height), minHeight);
    w.Left = PlaceOnAxis(w.Left, w.Width, s.Left, s.Width);
    w.Top = PlaceOnAxis(w.Top, w.Height, s.Top, s.Height);
    return ToRect(w);
}

QSize MinimumClientSize(QSize outerMinimum, QMargins frame, QSize available) {
    // Negative margins count as zero.
    const int frameWidth = std::max(frame.left(), 0) + std::max(frame.right(), 0);
    const int frameHeight = std::max(frame.top(), 0) + std::max(frame.bottom(), 0);
    // A non-positive available size means unknown and sets no cap. For example, minimum 1000x700,
    // frame 8+8 by 31+8, available 800x600 gives 784x561.
    const int outerWidth = available.width() > 0 ? std::min(outerMinimum.width(), available.width())
                                                 : outerMinimum.width();
    const int outerHeight = available.height() > 0
                                ? std::min(outerMinimum.height(), available.height())
                                : outerMinimum.height();
    return {std::max(outerWidth - frameWidth, 1), std::max(outerHeight - frameHeight, 1)};
}
