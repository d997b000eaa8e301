// The board as the window shows it, drawn into an RGBA buffer from a
// snapshot of what a user can see: the panel, the digit, the LEDs, which
// inputs are held, and the window's own notes (the key legend, paused or
// running). Knows nothing of SDL, so tests can render without a display.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/inputs.h"
#include "board/leds.h"
#include "frontend/window/layout.h"

namespace vuzo {

class Board;

struct BoardSnapshot {
    std::vector<std::uint8_t> panel;  // LcdPanel::kWidth * kHeight grey levels
    bool panelLit = false;
    std::uint8_t litSegments = 0;  // SevenSegment::litSegments()
    LedState leds;
    std::array<bool, kInputCount> held{};  // the finger is on it
    bool paused = false;          // the user's pause
    bool heldByDebugger = false;  // a debugger has the board stopped
    bool playerOff = false;       // the panel has shown nothing for a while (PanelWatch)
    std::string savesTo;          // the folder F12 and W save into, as the legend names it
    double boardSeconds = 0;
};

BoardSnapshot snapshotOf(const Board& board);

// Whether the panel shows nothing, judged only from what the panel shows:
// dark, or one grey all over, for a second of board time or more (the
// moment of a screen being cleared and drawn again does not count).
class PanelWatch {
public:
    bool showsNothing(const Board& board);

private:
    double blankSince_ = 0;  // the board starts with nothing on its panel
    bool blank_ = true;
};

// The window's notes below the panel, line by line: what the player's keys
// do, which PC key works which board key, the window's commands, and the
// state of the run. And the cue beside the panel when it shows nothing.
std::vector<std::string> legendLines(const BoardSnapshot& snapshot);
std::vector<std::string> cueLines(const BoardSnapshot& snapshot);

// Pixels row by row, 4 bytes each in the order R, G, B, A.
struct RgbaImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> bytes;

    std::array<std::uint8_t, 4> at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
        return {bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]};
    }
};

// Panel grey level v as the window shows it: 255 - 17 v in R, G and B (the PNG's grey).
std::array<std::uint8_t, 4> panelColour(std::uint8_t level);

// Colours of the digit's segments and the LEDs, lit and unlit.
inline constexpr std::array<std::uint8_t, 4> kSegmentLit{255, 40, 30, 255};
inline constexpr std::array<std::uint8_t, 4> kSegmentUnlit{70, 20, 20, 255};
inline constexpr std::array<std::uint8_t, 4> kLedLit{60, 255, 60, 255};
inline constexpr std::array<std::uint8_t, 4> kLedUnlit{20, 60, 20, 255};

// The whole window, layout.width x layout.height pixels.
RgbaImage renderBoard(const BoardSnapshot& snapshot, const Layout& layout);
RgbaImage renderBoard(const Board& board, const Layout& layout);
// Into `image`, reusing its buffer (the window draws every frame).
void renderBoardInto(RgbaImage& image, const BoardSnapshot& snapshot, const Layout& layout);

}  // namespace vuzo
