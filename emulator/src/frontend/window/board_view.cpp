/*
 * Paints the board in two steps: snapshotOf copies the visible state out of the Board, and
 * renderBoardInto draws from that copy alone. Painting goes from back to front, so later shapes
 * cover earlier ones. Shapes are given in design coordinates and pass through Layout::place, while
 * the LCD's pixels and the digit's segments use rectangles the layout already holds in window
 * pixels. PanelWatch stands apart and keeps its own state from call to call, to judge how long the
 * panel has been blank.
 */
#include "frontend/window/board_view.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "board/s3cev40.h"
#include "frontend/window/bitmap_font.h"

namespace vuzo {

namespace {

using Colour = std::array<std::uint8_t, 4>;

constexpr Colour kLetterbox{24, 24, 28, 255};
constexpr Colour kPcb{18, 70, 48, 255};
constexpr Colour kBezel{10, 10, 10, 255};
constexpr Colour kKeyUp{200, 200, 196, 255};
constexpr Colour kKeyDown{110, 110, 106, 255};
constexpr Colour kKeyText{20, 20, 20, 255};
constexpr Colour kSilkscreen{235, 235, 225, 255};
constexpr Colour kPausedText{255, 210, 60, 255};

// Draws in design coordinates; every design pixel is scale x scale window pixels.
class Painter {
public:
    Painter(RgbaImage& image, const Layout& layout) : image_(image), layout_(layout) {}

    // Takes window pixels, not design ones. The rectangle is clipped to the image first, so one
    // that is partly or wholly outside writes nothing out of bounds: x = -3 with w = 10 fills
    // columns 0 to 6.
    void fillWindow(Rect r, Colour c) {
        const int x0 = std::max(0, r.x), y0 = std::max(0, r.y);
        const int x1 = std::min(image_.width, r.x + r.w), y1 = std::min(image_.height, r.y + r.h);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = &image_.bytes[(static_cast<std::size_t>(y) * image_.width + x0) * 4];
            for (int x = x0; x < x1; ++x, p += 4) std::copy(c.begin(), c.end(), p);
        }
    }
    void fill(Rect design, Colour c) { fillWindow(layout_.place(design), c); }
    // The border lies inside the rectangle, one design pixel thick, so it has to be drawn after
    // the fill it outlines.
    void frame(Rect d, Colour c) {
        fill({d.x, d.y, d.w, 1}, c);
        fill({d.x, d.y + d.h - 1, d.w, 1}, c);
        fill({d.x, d.y, 1, d.h}, c);
        fill({d.x + d.w - 1, d.y, 1, d.h}, c);
    }
    void text(int x, int y, std::string_view s, Colour c) {
        for (const char ch : s) {
            const font::Glyph& g = font::glyph(ch);
            // Bit 4 is the left column, so the mask runs from 0x10 at col 0 down to 0x01 at col 4.
            // Clear bits leave the background as it is.
            for (int row = 0; row < font::kGlyphHeight; ++row)
                for (int col = 0; col < font::kGlyphWidth; ++col)
                    if (g[row] & (0x10 >> col)) fill({x + col, y + row, 1, 1}, c);
            x += font::kAdvance;
        }
    }
    // "LED L" is 5 * 6 - 1 = 29 wide, so in a rectangle 40 wide it starts (40 - 29) / 2 = 5 in.
    // Text wider than the rectangle sticks out on both sides.
    void centredText(Rect d, std::string_view s, Colour c) {
        text(d.x + (d.w - font::textWidth(s)) / 2, d.y + (d.h - font::kGlyphHeight) / 2, s, c);
    }

private:
    RgbaImage& image_;
    const Layout& layout_;
};

void drawPanel(RgbaImage& image, const BoardSnapshot& s, const Layout& layout) {
    const int scale = layout.scale;
    const Rect& p = layout.panel;
    // A snapshot whose panel was never filled in leaves the bezel showing; the indexing below
    // relies on the full size.
    if (s.panel.size() != std::size_t{LcdPanel::kWidth} * LcdPanel::kHeight) return;
    for (unsigned y = 0; y < LcdPanel::kHeight; ++y) {
        for (int dy = 0; dy < scale; ++dy) {
            // At scale 2, panel row 10 covers window rows p.y + 20 and p.y + 21. Rows and columns
            // outside the image are skipped one by one, as this loop writes pixels without
            // fillWindow's clipping.
            const int wy = p.y + static_cast<int>(y) * scale + dy;
            if (wy < 0 || wy >= image.height) continue;
            for (unsigned x = 0; x < LcdPanel::kWidth; ++x) {
                // A dark panel shows nothing, whatever is in the frame memory.
                const Colour c = panelColour(s.panelLit ? s.panel[y * LcdPanel::kWidth + x] : LcdPanel::kBlack);
                for (int dx = 0; dx < scale; ++dx) {
                    const int wx = p.x + static_cast<int>(x) * scale + dx;
                    if (wx < 0 || wx >= image.width) continue;
                    std::copy(c.begin(), c.end(), &image.bytes[(static_cast<std::size_t>(wy) * image.width + wx) * 4]);
                }
            }
        }
    }
}

}  // namespace

// Level 0 gives 255 (white), 4 gives 187 and 15 gives 0 (black). Levels above 15 are held at 15,
// since the subtraction would go below zero and wrap in the narrowing.
std::array<std::uint8_t, 4> panelColour(std::uint8_t level) {
    const auto v = static_cast<std::uint8_t>(255 - 17 * std::min<unsigned>(level, 15));
    return {v, v, v, 255};
}

// Fills in only what the Board knows. The pause flags, playerOff and savesTo keep their defaults
// until the caller sets them.
BoardSnapshot snapshotOf(const Board& board) {
    BoardSnapshot s;
    s.panelLit = board.panel.lit();
    s.panel = board.panel.grey();
    s.litSegments = board.segs.litSegments();
    s.leds = board.leds.state();
    for (unsigned i = 0; i < kInputCount; ++i) s.held[i] = board.inputs.isPressed(static_cast<Input>(i));
    s.boardSeconds = toSeconds(board.now());
    return s;
}

void renderBoardInto(RgbaImage& image, const BoardSnapshot& s, const Layout& layout) {
    image.width = layout.width;
    image.height = layout.height;
    // Old pixels survive the resize, but the letterbox fill below covers the whole window, so
    // nothing of the last frame remains.
    image.bytes.resize(static_cast<std::size_t>(layout.width) * layout.height * 4);
    Painter paint(image, layout);
    paint.fillWindow({0, 0, layout.width, layout.height}, kLetterbox);
    paint.fill({0, 0, Layout::kDesignWidth, Layout::kDesignHeight}, kPcb);

    const Rect& panel = design::kPanel;
    paint.fill({panel.x - 4, panel.y - 4, panel.w + 8, panel.h + 8}, kBezel);
    drawPanel(image, s, layout);

    // The digit: segment bits in the latch's layout, in Segment order.
    const Rect& digit = design::kDigit;
    paint.fill({digit.x - 4, digit.y - 4, digit.w + 12, digit.h + 8}, kBezel);
    // Entry i here and layout.segments[i] must mean the same segment; changing one order without
    // the other lights the wrong bars.
    constexpr std::uint8_t kBits[kSegmentCount] = {segment::A, segment::B, segment::C, segment::D,
                                                   segment::E, segment::F, segment::G, segment::P};
    for (unsigned i = 0; i < kSegmentCount; ++i)
        paint.fillWindow(layout.segments[i], (s.litSegments & kBits[i]) ? kSegmentLit : kSegmentUnlit);

    // The label's box is 10 wider than the LED on either side, which keeps the text centred under
    // it.
    const auto led = [&](Rect r, bool lit, std::string_view label) {
        paint.fill({r.x - 2, r.y - 2, r.w + 4, r.h + 4}, kBezel);
        paint.fillWindow(layout.place(r), lit ? kLedLit : kLedUnlit);
        paint.centredText({r.x - 10, r.y + r.h + 4, r.w + 20, font::kGlyphHeight}, label, kSilkscreen);
    };
    led(design::kLeftLed, s.leds.left, "LED L");
    led(design::kRightLed, s.leds.right, "LED R");

    // The key code indexes held directly, so the first 16 values of Input must be the keypad's
    // keys in code order.
    for (unsigned code = 0; code < 16; ++code) {
        const Rect k = design::key(code);
        const bool held = s.held[code];
        paint.fill(k, held ? kKeyDown : kKeyUp);
        paint.frame(k, kBezel);
        // The closing 0 is needed: the conversion to string_view reads up to it.
        const char label[2] = {"0123456789ABCDEF"[code], 0};
        paint.centredText(k, label, kKeyText);
    }
    const auto button = [&](Rect r, Input input, std::string_view label) {
        paint.fill(r, s.held[static_cast<unsigned>(input)] ? kKeyDown : kKeyUp);
        paint.frame(r, kBezel);
        paint.centredText(r, label, kKeyText);
    };
    button(design::kLeftButton, Input::LeftButton, "LEFT <");
    button(design::kRightButton, Input::RightButton, "RIGHT >");

    int y = design::kLegendY;
    const std::vector<std::string> legend = legendLines(s);
    for (std::size_t i = 0; i < legend.size(); ++i) {
        // Relies on legendLines putting the status last; only that line changes colour when the
        // board is stopped.
        const bool status = i + 1 == legend.size();
        paint.text(design::kLegendX, y, legend[i],
                   status && (s.paused || s.heldByDebugger) ? kPausedText : kSilkscreen);
        y += font::kGlyphHeight + 3;
    }
    y = design::kCueY;
    for (const std::string& text : cueLines(s)) {
        paint.text(design::kCueX, y, text, kPausedText);
        y += font::kGlyphHeight + 3;
    }
}

namespace {

// "F12, W SAVE IN build/saves", the folder's start cut off if the line
// would reach the keypad.
std::string savesLine(const std::string& folder) {
    const std::string lead = "F12, W SAVE IN ";
    // The number of characters that fit before the keypad, at kAdvance design pixels each.
    const std::size_t room = static_cast<std::size_t>((design::kKeypadX - design::kLegendX) / font::kAdvance);
    if (lead.size() + folder.size() <= room) return lead + folder;
    // The lead is 15 characters, so with room for 30 the last 30 - 15 - 3 = 12 of the folder stay
    // and the line is exactly 30 long. The arithmetic is unsigned and needs a room of at least 18.
    return lead + "..." + folder.substr(folder.size() - (room - lead.size() - 3));
}

}  // namespace

std::vector<std::string> legendLines(const BoardSnapshot& s) {
    // The debugger's hold takes precedence over the user's pause when both are set. snprintf cuts
    // the text to the buffer if it is ever too long.
    char status[64];
    std::snprintf(status, sizeof status, "%s  %.2f S",
                  s.heldByDebugger ? "HELD BY THE DEBUGGER" : s.paused ? "PAUSED (P TO RESUME)" : "RUNNING",
                  s.boardSeconds);
    return {
        "PLAYER: 7/B FORWARD  4/C BACK  1/2 MAIN MENU",
        "5/6 SELECT, PLAY/PAUSE ON THE SONG SCREEN",
        "LEFT BUTTON HELD: POWER ON  RIGHT BUTTON HELD: OFF",
        "PC: 0-9 A-F KEYPAD  ARROWS BUTTONS  MOUSE: CLICK, HOLD",
        "P PAUSE  F12 PNG  W WAV  F5/F9 SAVE/LOAD STATE  ESC QUIT",
        savesLine(s.savesTo),
        status,
    };
}

std::vector<std::string> cueLines(const BoardSnapshot& s) {
    // No lines means renderBoardInto draws no cue.
    if (!s.playerOff) return {};
    return {"THE PLAYER IS OFF:", "HOLD THE LEFT BUTTON", "(LEFT ARROW KEY)"};
}

// Has to be called repeatedly as the board runs, since it sees the panel only at these calls: a
// picture that comes and goes between two of them does not restart the second.
bool PanelWatch::showsNothing(const Board& board) {
    bool blank = !board.panel.lit();
    if (!blank) {
        const std::vector<std::uint8_t> grey = board.panel.grey();
        // Equal to the first level everywhere means one grey, whichever it is. An empty vector
        // passes too, without front() being called.
        blank = std::all_of(grey.begin(), grey.end(), [&](std::uint8_t v) { return v == grey.front(); });
    }
    const double now = toSeconds(board.now());
    // The start is noted only on the change to blank. If that is seen at 5.0 s, the answer turns
    // true from 6.0 s on; any picture in between makes the wait begin again.
    if (blank && !blank_) blankSince_ = now;
    blank_ = blank;
    return blank && now - blankSince_ >= 1.0;
}

RgbaImage renderBoard(const BoardSnapshot& snapshot, const Layout& layout) {
    RgbaImage image;
    renderBoardInto(image, snapshot, layout);
    return image;
}

// With the snapshot's defaults the legend reads RUNNING and no cue is drawn.
RgbaImage renderBoard(const Board& board, const Layout& layout) { return renderBoard(snapshotOf(board), layout); }

}  // namespace vuzo
