// The window's drawing of the board and its mapping of the PC's keys and
// mouse, without a display: the board is rendered into a buffer from the
// real firmware's screens, and SDL events are made by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "frontend/window/bitmap_font.h"
#include "frontend/window/board_view.h"
#include "frontend/window/input_mapper.h"
#include "frontend/window/layout.h"
#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

using Colour = std::array<std::uint8_t, 4>;

// Samples a single pixel, the one right of and below the middle when a side is even, so it suits
// shapes that are filled with one flat colour at their centre.
Colour centreOf(const RgbaImage& image, const Rect& r) { return image.at(r.x + r.w / 2, r.y + r.h / 2); }

TEST(BoardViewLayout, ScaleIsTheLargestWholeFactorThatFitsAndTheBoardIsCentred) {
    struct Case {
        int width, height, scale, boardX, boardY;
    };
    constexpr int W = Layout::kDesignWidth, H = Layout::kDesignHeight;
    // Each row gives the window's size, the scale expected and the board's top left corner. One
    // pixel short of double size the scale stays 1, and the W - 1 columns left over are halved,
    // rounding down. At 3 * W + 10 by 5 * H the width allows 3 and the height 5, so the smaller
    // wins: 5 pixels are left at each side and H above and below.
    const Case cases[] = {
        {W, H, 1, 0, 0},
        {2 * W - 1, 2 * H - 1, 1, (W - 1) / 2, (H - 1) / 2},
        {2 * W, 2 * H, 2, 0, 0},
        {2000, 2 * H + 50, 2, (2000 - 2 * W) / 2, 25},  // wide: letterboxed left and right
        {3 * W + 10, 5 * H, 3, 5, (5 * H - 3 * H) / 2},  // tall: the height is not the limit
        {300, 200, 1, 0, 0},                              // smaller than the design: its top left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Layout l = layoutFor(c.width, c.height);
        EXPECT_EQ(l.scale, c.scale);
        EXPECT_EQ(l.board, (Rect{c.boardX, c.boardY, W * c.scale, H * c.scale}));
        // The panel's place is in design units, so it is scaled before the board's own offset is
        // added. At 320 by 240 units, one LCD pixel covers exactly scale by scale window pixels.
        EXPECT_EQ(l.panel, (Rect{c.boardX + design::kPanel.x * c.scale, c.boardY + design::kPanel.y * c.scale,
                                 320 * c.scale, 240 * c.scale}));
    }
}

TEST(BoardViewLayout, KeysAndButtonsDoNotOverlapAndStayOnTheBoard) {
    const Layout l = layoutFor(3 * Layout::kDesignWidth, 3 * Layout::kDesignHeight);
    for (unsigned i = 0; i < kInputCount; ++i) {
        const Rect& r = l.inputs[i];
        // A rectangle's last column is x + w - 1, and two opposite corners on the board are enough
        // to put the whole rectangle on it.
        EXPECT_TRUE(l.board.contains(r.x, r.y) && l.board.contains(r.x + r.w - 1, r.y + r.h - 1)) << i;
        // Two rectangles overlap only if they do so on both axes. The comparisons are strict, so
        // edges that merely touch pass: one ending at x = 100 and another starting at 100 share no
        // pixel.
        EXPECT_FALSE(r.x < l.panel.x + l.panel.w && l.panel.x < r.x + r.w && r.y < l.panel.y + l.panel.h &&
                     l.panel.y < r.y + r.h)
            << i << " overlaps the panel";
        // Overlap is symmetric, so starting at i + 1 tests each pair once and never an input
        // against itself.
        for (unsigned j = i + 1; j < kInputCount; ++j) {
            const Rect& o = l.inputs[j];
            EXPECT_FALSE(r.x < o.x + o.w && o.x < r.x + r.w && r.y < o.y + o.h && o.y < r.y + r.h) << i << " " << j;
        }
    }
    // The keypad reads as the board's: scan codes row by row, 0 1 2 3 on top.
    for (unsigned code = 0; code < 16; ++code) {
        const Rect& r = l.input(keyInput(code));
        // The first key of a row has no neighbour to its left, and the first row has none above.
        // Code 5, for instance, must lie right of code 4 and below code 1.
        if (code % 4 != 0) {
            EXPECT_GT(r.x, l.input(keyInput(code - 1)).x) << code;
        }
        if (code >= 4) {
            EXPECT_GT(r.y, l.input(keyInput(code - 4)).y) << code;
        }
    }
}

class BoardViewPanel : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        bootToMainLoop();
    }

    // Every window pixel of the panel area shows its LCD pixel's grey.
    void expectPanelDrawn(const Layout& layout) {
        // The board does not run between this drawing and the reading of its greys below, so both
        // describe the same frame.
        const RgbaImage image = renderBoard(board(), layout);
        ASSERT_EQ(image.width, layout.width);
        ASSERT_EQ(image.height, layout.height);
        const std::vector<std::uint8_t> grey = board().panel.grey();
        const int s = layout.scale;
        unsigned wrong = 0;
        for (unsigned y = 0; y < LcdPanel::kHeight; ++y)
            for (unsigned x = 0; x < LcdPanel::kWidth; ++x)
                for (int dy = 0; dy < s; ++dy)
                    for (int dx = 0; dx < s; ++dx) {
                        // An LCD pixel becomes a block of s by s window pixels. At scale 3, pixel
                        // (2, 1) covers columns 6 to 8 and rows 3 to 5 from the panel's corner,
                        // and each of them is compared.
                        const Colour got = image.at(layout.panel.x + static_cast<int>(x) * s + dx,
                                                    layout.panel.y + static_cast<int>(y) * s + dy);
                        // The counter goes up only on a mismatch, because && skips it otherwise.
                        // The first five are reported one by one and the rest only counted, so a
                        // wholly wrong drawing does not flood the log.
                        if (got != panelColour(grey[y * LcdPanel::kWidth + x]) && wrong++ < 5)
                            ADD_FAILURE() << "panel pixel (" << x << ", " << y << ") level "
                                          << int(grey[y * LcdPanel::kWidth + x]) << " drawn as " << int(got[0]);
                    }
        EXPECT_EQ(wrong, 0u) << "at scale " << s;
    }
};

TEST_F(BoardViewPanel, MenuIsDrawnPixelForPixelAtEveryScale) {
    call("mostrarMenu", {1});
    // A dark panel is drawn black whatever its frame holds, so the comparison with the greys means
    // something only while the panel is lit.
    ASSERT_TRUE(board().panel.lit());
    const std::vector<std::uint8_t> grey = board().panel.grey();
    // With only two levels on the screen, a drawing that knew just black and white could still
    // pass.
    ASSERT_GT(std::set<std::uint8_t>(grey.begin(), grey.end()).size(), 2u) << "the menu should show several greys";
    expectPanelDrawn(layoutFor(Layout::kDesignWidth, Layout::kDesignHeight));
    // The spare 37 columns and 11 rows move the board off the window's corner, so a drawing that
    // ignored the layout's offset would fail here.
    expectPanelDrawn(layoutFor(2 * Layout::kDesignWidth + 37, 2 * Layout::kDesignHeight + 11));
    expectPanelDrawn(layoutFor(3 * Layout::kDesignWidth, 3 * Layout::kDesignHeight + 200));
}

TEST(BoardViewPanelColour, LevelZeroIsWhiteAndFifteenBlack) {
    EXPECT_EQ(panelColour(0), (Colour{255, 255, 255, 255}));
    // Each level takes 17 off white: level 5 gives 255 - 85 = 170, and level 15 gives exactly 0.
    EXPECT_EQ(panelColour(5), (Colour{170, 170, 170, 255}));
    EXPECT_EQ(panelColour(15), (Colour{0, 0, 0, 255}));
}

TEST(BoardViewPanelColour, DarkPanelIsBlackWhateverItsFrameHolds) {
    BoardSnapshot s;
    // Level 0 would be drawn white on a lit panel, so the black found below can come only from
    // panelLit being false.
    s.panel.assign(std::size_t{LcdPanel::kWidth} * LcdPanel::kHeight, 0);
    s.panelLit = false;
    const Layout l = layoutFor(2 * Layout::kDesignWidth, 2 * Layout::kDesignHeight);
    const RgbaImage image = renderBoard(s, l);
    EXPECT_EQ(image.at(l.panel.x, l.panel.y), panelColour(15));
    EXPECT_EQ(centreOf(image, l.panel), panelColour(15));
    // The same frame with only the flag changed turns white, which shows that the flag alone
    // decided the colour.
    s.panelLit = true;
    EXPECT_EQ(centreOf(renderBoard(s, l), l.panel), panelColour(0));
}

class BoardViewIndicators : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        bootToMainLoop();
    }
    // Each segment's centre (and a corner) shows lit or unlit as the latch says.
    void expectDigitShows(std::uint8_t lit, const std::string& what) {
        const Layout l = layoutFor(2 * Layout::kDesignWidth, 2 * Layout::kDesignHeight);
        const RgbaImage image = renderBoard(board(), l);
        // The order must be that of the layout's segments and of the letters in the messages
        // below, since one index i is used for all three.
        constexpr std::uint8_t kBits[kSegmentCount] = {segment::A, segment::B, segment::C, segment::D,
                                                       segment::E, segment::F, segment::G, segment::P};
        for (unsigned i = 0; i < kSegmentCount; ++i) {
            const Colour want = (lit & kBits[i]) ? kSegmentLit : kSegmentUnlit;
            EXPECT_EQ(centreOf(image, l.segments[i]), want) << what << ": segment " << "ABCDEFGP"[i];
            // The corner is checked as well as the centre, so a segment has to fill its rectangle
            // right up to the top left pixel.
            EXPECT_EQ(image.at(l.segments[i].x, l.segments[i].y), want) << what << ": segment " << "ABCDEFGP"[i];
        }
    }
};

TEST_F(BoardViewIndicators, DigitShowsTheLatchSegmentBySegment) {
    for (unsigned n = 0; n < 16; ++n) {
        call("segs_putchar", {n});
        const std::uint8_t lit = board().segs.litSegments();
        // A digit left dark would agree with a drawing that never lights anything, so each
        // character must light at least one segment first.
        ASSERT_NE(lit, 0) << "segs_putchar(" << n << ") left the digit dark";
        expectDigitShows(lit, "segs_putchar(" + std::to_string(n) + ")");
    }
    // Patterns the firmware does not make: every segment alone, the point among them.
    for (unsigned bit = 0; bit < 8; ++bit) {
        // The latch is active low: a cleared bit lights its segment. For bit 0 the byte written is
        // 0xFE and the pattern expected to be lit is 0x01. Writing to the latch directly bypasses
        // the firmware's own character table.
        ASSERT_TRUE(board().segs.write(0, static_cast<std::uint8_t>(~(1u << bit)), 1));
        expectDigitShows(static_cast<std::uint8_t>(1u << bit), "segment bit " + std::to_string(bit));
    }
}

TEST_F(BoardViewIndicators, LedsShowTheirPins) {
    const Layout l = layoutFor(2 * Layout::kDesignWidth, 2 * Layout::kDesignHeight);
    struct Step {
        const char* function;
        std::uint32_t led;
        bool left, right;
    };
    // The argument is a mask, 1 for the left LED, 2 for the right and 3 for both. The steps build
    // on one another, so their order matters: after both are on, led_off(1) leaves the right one,
    // and led_toggle(3) then swaps them to left only. The first step clears both, so nothing
    // depends on how the firmware left them.
    const Step steps[] = {
        {"led_off", 3, false, false}, {"led_on", 1, true, false},   {"led_on", 2, true, true},
        {"led_off", 1, false, true},  {"led_toggle", 3, true, false},
    };
    for (const Step& s : steps) {
        call(s.function, {s.led});
        SCOPED_TRACE(std::string(s.function) + "(" + std::to_string(s.led) + ")");
        // The pins are checked before the picture, so a failure tells a wrong LED state from a
        // wrong drawing of a right one.
        ASSERT_EQ(board().leds.state(), (LedState{s.left, s.right}));
        const RgbaImage image = renderBoard(board(), l);
        EXPECT_EQ(centreOf(image, l.leftLed), s.left ? kLedLit : kLedUnlit);
        EXPECT_EQ(centreOf(image, l.rightLed), s.right ? kLedLit : kLedUnlit);
    }
}

TEST(BoardViewKeys, EveryInputHasExactlyOnePcKeyAndNoneClashesWithACommand) {
    std::set<SDL_Keycode> keys;
    // Counts the bindings of each input from zero, so the check after the loop catches an input
    // with no key as well as one with two.
    std::array<unsigned, kInputCount> bindingsOf{};
    for (const KeyBinding& b : keyBindings()) {
        // The set's insert reports false in its second member when the key is already there, which
        // is how a PC key bound twice shows up.
        EXPECT_TRUE(keys.insert(b.key).second) << "PC key " << b.label << " bound twice";
        ++bindingsOf[static_cast<unsigned>(b.input)];
        EXPECT_EQ(inputForKey(b.key), b.input);
        EXPECT_FALSE(commandForKey(b.key).has_value()) << "PC key " << b.label << " is also a command";
        EXPECT_FALSE(b.label.empty());
    }
    for (unsigned i = 0; i < kInputCount; ++i) EXPECT_EQ(bindingsOf[i], 1u) << inputName(static_cast<Input>(i));
    // The keypad's keys are on the PC keys of their labels.
    EXPECT_EQ(inputForKey(SDLK_0), Input::Key0);
    EXPECT_EQ(inputForKey(SDLK_9), Input::Key9);
    EXPECT_EQ(inputForKey(SDLK_a), Input::KeyA);
    EXPECT_EQ(inputForKey(SDLK_f), Input::KeyF);
    EXPECT_EQ(inputForKey(SDLK_LEFT), Input::LeftButton);
    EXPECT_EQ(inputForKey(SDLK_RIGHT), Input::RightButton);
    EXPECT_EQ(inputForKey(SDLK_g), std::nullopt);
    EXPECT_EQ(commandForKey(SDLK_p), WindowCommand::TogglePause);
    EXPECT_EQ(commandForKey(SDLK_F12), WindowCommand::SavePanelPng);
    EXPECT_EQ(commandForKey(SDLK_w), WindowCommand::SaveWav);
    EXPECT_EQ(commandForKey(SDLK_ESCAPE), WindowCommand::Quit);
}

// SDL_Event is a union, so the button member is the one to fill for both the press and the
// release. Whatever is not set here stays zero.
SDL_Event mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// Only the key symbol is filled in and the scan code stays zero, so a mapper that went by scan
// codes would fail these tests.
SDL_Event key(Uint32 type, SDL_Keycode sym, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}

TEST(BoardViewKeys, MouseHoldsTheInputUnderItUntilTheButtonComesUp) {
    // The spare 100 by 60 pixels put the board at (50, 30). Window and board coordinates therefore
    // differ, and the release at (0, 0) below falls outside the board.
    const Layout l = layoutFor(2 * Layout::kDesignWidth + 100, 2 * Layout::kDesignHeight + 60);
    for (unsigned i = 0; i < kInputCount; ++i) {
        const Input input = static_cast<Input>(i);
        const Rect& r = l.input(input);
        SCOPED_TRACE(std::string(inputName(input)));
        // The first pixel, the last one and the centre: the corners catch a rectangle taken one
        // pixel too small.
        const std::pair<int, int> inside[] = {{r.x, r.y}, {r.x + r.w - 1, r.y + r.h - 1}, {r.x + r.w / 2, r.y + r.h / 2}};
        for (const auto& [x, y] : inside) {
            // A fresh mapper for each point keeps a hold left by an earlier one from hiding a
            // missing press.
            InputMapper m;
            EXPECT_EQ(m.handle(mouse(SDL_MOUSEBUTTONDOWN, x, y), l), (std::vector<InputChange>{{input, true}}));
            // Wherever the mouse is let go, the input it took is the one released.
            EXPECT_EQ(m.handle(mouse(SDL_MOUSEBUTTONUP, 0, 0), l), (std::vector<InputChange>{{input, false}}));
        }
        // One pixel outside may belong to a neighbouring input, so the check is only that it is
        // not this one.
        EXPECT_NE(inputAt(l, r.x - 1, r.y), input);
        EXPECT_NE(inputAt(l, r.x + r.w, r.y + r.h - 1), input);
    }
    InputMapper m;
    EXPECT_TRUE(m.handle(mouse(SDL_MOUSEBUTTONDOWN, l.panel.x + 10, l.panel.y + 10), l).empty());
    EXPECT_TRUE(m.handle(mouse(SDL_MOUSEBUTTONUP, l.panel.x + 10, l.panel.y + 10), l).empty());
}

TEST(BoardViewKeys, AnInputHeldByKeyAndMouseIsReleasedByTheLastToLetGo) {
    const Layout l = layoutFor(2 * Layout::kDesignWidth, 2 * Layout::kDesignHeight);
    const Rect& five = l.input(Input::Key5);
    // One mapper is kept throughout, as the test is about what it remembers. A change is reported
    // only when the first holder presses and when the last lets go: the mouse joining the key
    // gives nothing, the key leaving gives nothing, and the mouse's release gives the one change
    // to up.
    InputMapper m;
    EXPECT_EQ(m.handle(key(SDL_KEYDOWN, SDLK_5), l), (std::vector<InputChange>{{Input::Key5, true}}));
    EXPECT_TRUE(m.handle(key(SDL_KEYDOWN, SDLK_5, true), l).empty()) << "a key repeat";
    EXPECT_TRUE(m.handle(mouse(SDL_MOUSEBUTTONDOWN, five.x + 1, five.y + 1), l).empty());
    EXPECT_TRUE(m.handle(key(SDL_KEYUP, SDLK_5), l).empty());
    EXPECT_EQ(m.handle(mouse(SDL_MOUSEBUTTONUP, five.x + 1, five.y + 1), l),
              (std::vector<InputChange>{{Input::Key5, false}}));
    EXPECT_TRUE(m.handle(key(SDL_KEYUP, SDLK_5), l).empty()) << "a second release";

    EXPECT_EQ(m.handle(key(SDL_KEYDOWN, SDLK_LEFT), l), (std::vector<InputChange>{{Input::LeftButton, true}}));
    EXPECT_EQ(m.handle(key(SDL_KEYDOWN, SDLK_c), l), (std::vector<InputChange>{{Input::KeyC, true}}));
    // The left button went down first, yet C is released first: the order expected here is not the
    // order of pressing.
    EXPECT_EQ(m.releaseAll(), (std::vector<InputChange>{{Input::KeyC, false}, {Input::LeftButton, false}}));
    EXPECT_TRUE(m.handle(key(SDL_KEYUP, SDLK_c), l).empty()) << "already released with the focus";
}

TEST(BoardViewKeys, HeldInputsAreDrawnPressed) {
    BoardSnapshot s;
    const Layout l = layoutFor(2 * Layout::kDesignWidth, 2 * Layout::kDesignHeight);
    const RgbaImage up = renderBoard(s, l);
    s.held[static_cast<unsigned>(Input::KeyB)] = true;
    s.held[static_cast<unsigned>(Input::RightButton)] = true;
    const RgbaImage down = renderBoard(s, l);
    // Away from the label, a key's face changes colour while held; the others stay.
    const auto face = [&](const RgbaImage& image, Input i) {
        const Rect& r = l.input(i);
        return image.at(r.x + 3 * l.scale, r.y + 3 * l.scale);
    };
    EXPECT_NE(face(up, Input::KeyB), face(down, Input::KeyB));
    EXPECT_NE(face(up, Input::RightButton), face(down, Input::RightButton));
    EXPECT_EQ(face(up, Input::KeyA), face(down, Input::KeyA));
    EXPECT_EQ(face(up, Input::LeftButton), face(down, Input::LeftButton));
}

}  // namespace
}  // namespace vuzo::testing

namespace vuzo::testing {
namespace {

// What the window tells a user, judged from what the board shows: the cue
// to hold the left button while the panel shows nothing, gone once the
// player draws, back after a power-off; the help names the player's keys.
class BoardViewCues : public PlayerTest {};

TEST_F(BoardViewCues, TheOffCueFollowsThePanelFromPowerUpToPowerOnAndOff) {
    // The watch is kept for the whole test and shown the board at each step, because its answer
    // may rest on earlier looks as well as the present one.
    PanelWatch watch;
    std::vector<std::string> lines;
    // As the window does: a look at the panel every frame or so.
    const auto runTo = [&](Picos until) {
        while (board().now() < until) {
            // Steps of 50 ms are cut short at the end by the min, so the board is not asked to run
            // past the time given. The lines kept are those of the last look.
            board().runUntil(std::min(until, board().now() + milliseconds(50)));
            BoardSnapshot s = snapshotOf(board());
            // The snapshot gets its playerOff from the watch, and this must happen before cueLines
            // reads it.
            s.playerOff = watch.showsNothing(board());
            lines = cueLines(s);
        }
    };
    const auto cue = [&] { return lines; };
    runTo(milliseconds(1400));  // the firmware in its loop, the panel blank since power-up
    const std::vector<std::string> off = cue();
    ASSERT_FALSE(off.empty()) << "no cue on a blank panel";
    std::string text;
    // Joining the lines with spaces lets a phrase be found even where the cue breaks it over two
    // lines.
    for (const std::string& line : off) text += line + " ";
    EXPECT_NE(text.find("HOLD THE LEFT BUTTON"), std::string::npos) << text;
    EXPECT_NE(text.find("LEFT ARROW"), std::string::npos) << "the PC key: " << text;

    // The press is set for 1.5 s while the board stands at about 1.4 s, so it still lies ahead
    // when the run goes on. The hold of the right button below is arranged in the same way.
    board().inputs.hold(Input::LeftButton, milliseconds(1500), milliseconds(300));
    runTo(milliseconds(2500));  // the splash
    EXPECT_TRUE(cue().empty());
    runTo(milliseconds(4500));  // the menu
    EXPECT_TRUE(cue().empty());

    board().inputs.hold(Input::RightButton, milliseconds(5000), milliseconds(400));
    runTo(milliseconds(6000));  // the farewell screen
    EXPECT_TRUE(cue().empty());
    runTo(milliseconds(9500));  // blank again after the farewell
    EXPECT_FALSE(cue().empty()) << "the player is off again";
    EXPECT_FALSE(board().diag.hasFaults()) << board().reportText();
}

TEST(BoardViewLegend, NamesWhatThePlayersKeysDoAndTellsADebuggersHoldFromAPause) {
    BoardSnapshot s;
    std::string help;
    for (const std::string& line : legendLines(s)) help += line + "\n";
    for (const char* role : {"7/B FORWARD", "4/C BACK", "5/6 SELECT", "PLAY/PAUSE", "1/2 MAIN MENU", "POWER ON", "OFF"})
        EXPECT_NE(help.find(role), std::string::npos) << role << " is not in\n" << help;

    // The status is the legend's last line. The lambda returns it by value, so the string is
    // copied before the temporary vector it came from is destroyed; returning a reference would
    // leave it dangling.
    const auto status = [](const BoardSnapshot& snapshot) { return legendLines(snapshot).back(); };
    s.paused = true;
    EXPECT_NE(status(s).find("PAUSED"), std::string::npos) << status(s);
    // The pause is cleared first, so that the last check can demand that a debugger's hold is not
    // called a pause.
    s.paused = false;
    s.heldByDebugger = true;
    EXPECT_NE(status(s).find("DEBUGGER"), std::string::npos) << status(s);
    EXPECT_EQ(status(s).find("PAUSED"), std::string::npos) << status(s);

    // Every line fits beside the keypad, under the panel, the saves' folder
    // with as much of its end as fits.
    const std::string longFolder = "/home/someone/projects/players/vuzo/checkouts/second/build/saves";
    for (const std::string& folder : {std::string("build/saves"), longFolder}) {
        SCOPED_TRACE(folder);
        s.savesTo = folder;
        const std::vector<std::string> lines = legendLines(s);
        const auto saves = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.starts_with("F12, W SAVE IN "); });
        ASSERT_NE(saves, lines.end());
        std::string shown = saves->substr(std::string("F12, W SAVE IN ").size());
        // Leading dots mark a folder that was cut at its front. They are taken off so that the
        // rest can be compared with the folder's end.
        if (shown.starts_with("...")) shown.erase(0, 3);
        EXPECT_TRUE(folder.ends_with(shown)) << *saves;
        // The short folder must show all its 11 characters, and the long one, of 64, at least its
        // last 30.
        EXPECT_GE(shown.size(), std::min<std::size_t>(folder.size(), 30)) << *saves;
        // Two truths are compared here: the folder stands whole in the line exactly when it is
        // shorter than 40 characters. This fails both for a short folder that was cut and for a
        // long one that was not.
        EXPECT_EQ(*saves == "F12, W SAVE IN " + folder, folder.size() < 40) << *saves;
        for (const std::string& line : lines)
            EXPECT_LE(design::kLegendX + font::textWidth(line), design::kKeypadX) << line;
    }
}

}  // namespace
}  // namespace vuzo::testing
