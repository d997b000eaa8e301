/*
 * Fits the fixed board design into a window and maps window pixels back to inputs. layoutFor
 * settles scale and board origin first, then passes each design rectangle through Layout::place;
 * inputAt searches the resulting rectangles, so drawing and mouse hits share one geometry.
 */
#include "frontend/window/layout.h"

#include <algorithm>

namespace vuzo {

namespace design {

std::array<Rect, kSegmentCount> segments() {
    // Bars 4 design pixels thick in a 44 x 72 cell, slanted digits being more than a view needs.
    constexpr int x = kDigit.x, y = kDigit.y, t = 5, len = 26;
    constexpr int left = x + 4, right = x + 4 + t + len, top = y + 2, mid = y + 2 + t + len, bottom = mid + t + len;
    // The order must match enum Segment, whose values index this array.
    return {{
        {left + t, top, len, t},         // A
        {right, top + t, t, len},        // B
        {right, mid + t, t, len},        // C
        {left + t, bottom, len, t},      // D
        {left, mid + t, t, len},         // E
        {left, top + t, t, len},         // F
        {left + t, mid, len, t},         // G
        {right + t + 2, bottom, t, t},   // P
    }};
}

Rect key(unsigned scanCode) {
    // Four keys to a row: scan code 6 is row 1, column 2, at design (460, 152).
    const int row = static_cast<int>(scanCode / 4), column = static_cast<int>(scanCode % 4);
    return {kKeypadX + column * (kKeyW + kKeyGap), kKeypadY + row * (kKeyH + kKeyGap), kKeyW, kKeyH};
}

}  // namespace design

Layout layoutFor(int width, int height) {
    Layout layout;
    layout.width = width;
    layout.height = height;
    // Integer division keeps the factor whole: 1200 x 700 gives min(2, 2) = 2, so the board is
    // 1136 x 692 at (32, 4).
    layout.scale = std::max(1, std::min(width / Layout::kDesignWidth, height / Layout::kDesignHeight));
    const int w = Layout::kDesignWidth * layout.scale, h = Layout::kDesignHeight * layout.scale;
    layout.board = {std::max(0, (width - w) / 2), std::max(0, (height - h) / 2), w, h};
    // place() reads board and scale, so both must be set by now.
    layout.panel = layout.place(design::kPanel);
    const auto segments = design::segments();
    for (unsigned i = 0; i < kSegmentCount; ++i) layout.segments[i] = layout.place(segments[i]);
    layout.leftLed = layout.place(design::kLeftLed);
    layout.rightLed = layout.place(design::kRightLed);
    for (unsigned code = 0; code < 16; ++code) layout.inputs[code] = layout.place(design::key(code));
    layout.inputs[static_cast<unsigned>(Input::LeftButton)] = layout.place(design::kLeftButton);
    layout.inputs[static_cast<unsigned>(Input::RightButton)] = layout.place(design::kRightButton);
    return layout;
}

std::optional<Input> inputAt(const Layout& layout, int x, int y) {
    // Gaps between keys and the letterbox match no rectangle and give nullopt.
    for (unsigned i = 0; i < kInputCount; ++i)
        if (layout.inputs[i].contains(x, y)) return static_cast<Input>(i);
    return std::nullopt;
}

}  // namespace vuzo
