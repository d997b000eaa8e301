// Where each part of the board sits in the window. The board is drawn from a
// fixed design (kDesignWidth x kDesignHeight design pixels, the panel one
// design pixel per LCD pixel) scaled by the largest whole factor that fits
// the window, centred, the rest letterboxed: the panel stays sharp at any
// window size.
#pragma once

#include <array>
#include <optional>

#include "board/inputs.h"

namespace vuzo {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    bool operator==(const Rect&) const = default;
};

// The seven-segment digit's parts, in drawing order.
enum class Segment : unsigned { A, B, C, D, E, F, G, P };
inline constexpr unsigned kSegmentCount = 8;

struct Layout {
    static constexpr int kDesignWidth = 568;
    static constexpr int kDesignHeight = 346;

    int width = 0, height = 0;  // of the window
    int scale = 1;              // window pixels per design pixel
    Rect board;                 // the scaled design; outside it, letterbox
    Rect panel;                 // 320 * scale by 240 * scale
    std::array<Rect, kSegmentCount> segments{};
    Rect leftLed, rightLed;
    std::array<Rect, kInputCount> inputs{};  // the 16 keys by scan code, then the left and right buttons

    // Design coordinates to window coordinates.
    Rect place(const Rect& design) const {
        return {board.x + design.x * scale, board.y + design.y * scale, design.w * scale, design.h * scale};
    }
    const Rect& segment(Segment s) const { return segments[static_cast<unsigned>(s)]; }
    const Rect& input(Input i) const { return inputs[static_cast<unsigned>(i)]; }
};

// The layout for a window of width x height pixels (scale at least 1: a
// window smaller than the design shows its top left part).
Layout layoutFor(int width, int height);

// The input whose key or button covers window pixel (x, y), if any.
std::optional<Input> inputAt(const Layout& layout, int x, int y);

// Design-space rectangles, for the drawing code.
namespace design {
inline constexpr Rect kPanel{16, 16, 320, 240};
inline constexpr Rect kDigit{364, 24, 44, 72};  // the digit's cell; segments inside it
inline constexpr Rect kLeftLed{440, 40, 20, 20};
inline constexpr Rect kRightLed{496, 40, 20, 20};
inline constexpr int kKeypadX = 364, kKeypadY = 118, kKeyW = 42, kKeyH = 28, kKeyGap = 6;
inline constexpr Rect kLeftButton{364, 262, 87, 26};
inline constexpr Rect kRightButton{457, 262, 87, 26};
inline constexpr int kLegendX = 16, kLegendY = 270;
inline constexpr int kCueX = 364, kCueY = 298;  // under the buttons, beside the panel
std::array<Rect, kSegmentCount> segments();
Rect key(unsigned scanCode);
}  // namespace design

}  // namespace vuzo
