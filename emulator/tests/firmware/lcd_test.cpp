// The LCD module on the board: the controller as lcd_init leaves it, the
// display state, and pixels, lines and frames as the frame buffer holds
// them, with whatever coordinates a caller passes. Also the player's menu,
// song list and photo screens, drawn over pictures placed at their addresses.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <utility>

#include "firmware/frame_buffer.h"

namespace vuzo::testing {
namespace {

// These three lie outside the block at 0x01F00000, and lcd_init must write them before any of the
// controller's own registers.
constexpr std::uint32_t CLKCON = 0x01D80004, PCOND = 0x01D2001C, PUPD = 0x01D20024;
// Listed by address, which is not the order of writing: DITHMODE has the highest address here, yet
// lcd_init writes it first of this block.
constexpr std::uint32_t LCDCON1 = 0x01F00000, LCDCON2 = 0x01F00004, LCDSADDR1 = 0x01F00008, LCDSADDR2 = 0x01F0000C,
                        LCDSADDR3 = 0x01F00010, REDLUT = 0x01F00014, GREENLUT = 0x01F00018, BLUELUT = 0x01F0001C,
                        DP1_2 = 0x01F00020, DP4_7 = 0x01F00024, DP3_5 = 0x01F00028, DP2_3 = 0x01F0002C,
                        DP5_7 = 0x01F00030, DP3_4 = 0x01F00034, DP4_5 = 0x01F00038, DP6_7 = 0x01F0003C,
                        LCDCON3 = 0x01F00040, DITHMODE = 0x01F00044;

// Adds register reads to the frame buffer fixture, for tests that compare the controller's
// settings as well as the pixels.
class Lcd : public FrameBufferTest {
protected:
    std::uint32_t reg(std::uint32_t address) { return board().bus.sfrRead(address, 4); }
};

// Compares the device write log entry by entry, so a missing, extra or reordered write fails just
// as a wrong value does.
TEST_F(Lcd, InitProgramsTheControllerInOrderAndLeavesTheOutputOff) {
    // Read before the call, because lcd_init sets bits in CLKCON and has to keep those already
    // there; the expected value is built from this one.
    const std::uint32_t clkcon = reg(CLKCON);
    // Writes logged before this index belong to the fixture's set-up and are left out of the
    // comparison.
    const std::size_t from = board().bus.writeLog().size();
    call("lcd_init");

    // The end address is one past the last byte: 240 rows of 160 bytes make 38400 bytes.
    const std::uint32_t start = buffer(), end = start + kBufferBytes;
    // In order of writing. The buffer addresses are given in half-words, hence the shifts by 1,
    // and the address bits from 22 up go into a field of their own at bit 21. The 0x50 in
    // LCDSADDR3 is 80 half-words, the 160 bytes of one row of 320 four-bit pixels.
    const std::pair<std::uint32_t, std::uint32_t> expected[] = {
        {CLKCON, clkcon | 0x4C0}, {PCOND, 0xAAAA}, {PUPD, 0xFF}, {DITHMODE, 0x12210}, {DP1_2, 0xA5A5},
        {DP4_7, 0xBA5DA65}, {DP3_5, 0xA5A5F}, {DP2_3, 0xD6B}, {DP5_7, 0xEB7B5ED}, {DP3_4, 0x7DBE},
        {DP4_5, 0x7EBDF}, {DP6_7, 0x7FDFBFE}, {REDLUT, 0}, {GREENLUT, 0}, {BLUELUT, 0}, {LCDCON2, 0x13CEF},
        {LCDCON3, 0},
        {LCDSADDR1, 0x10000000 | ((start >> 22) & 0x3F) << 21 | ((start >> 1) & 0x1FFFFF)},
        {LCDSADDR2, (end >> 1) & 0x1FFFFF}, {LCDSADDR3, 0x50},
        {LCDCON1, 0xD020},
        {LCDCON1, 0xD020},  // lcd_off: ENVID cleared again
    };
    const auto& log = board().bus.writeLog();
    // Has to stop the test on a mismatch: with fewer writes than expected, the loop below would
    // index past the end of the log.
    ASSERT_EQ(log.size() - from, std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(log[from + i].address, expected[i].first) << "write " << i;
        // LCDCON1's bits 31..22 are LINECNT, read only: lcd_off writes back what it read there.
        const std::uint32_t writable = expected[i].first == LCDCON1 ? 0x3FFFFF : 0xFFFFFFFF;
        EXPECT_EQ(log[from + i].value & writable, expected[i].second)
            << "write " << i << " to " << hex32(expected[i].first);
    }
    EXPECT_EQ(call("lcd_status"), 0u);
    EXPECT_FALSE(board().lcd.videoEnabled());
}

// Follows the path from lcd_init's register values to the panel: first the scan the controller
// derives from them, then pixels stored by the firmware and read back from the panel.
TEST_F(Lcd, TheControllerScansTheBufferAsTheLayoutHasIt) {
    call("lcd_init");
    call("lcd_on");
    const auto frame = board().lcd.frame();
    // The frame is optional, and the checks below dereference it, so a setting the model cannot
    // scan must end the test here, with its reason.
    ASSERT_TRUE(frame.has_value()) << board().lcd.unmodelledSetting();
    EXPECT_EQ(frame->address(0, 0), buffer());
    // The row comes first here, unlike the pixel calls, which take x first. Row 239 starts 239 *
    // 160 = 38240 bytes into the buffer.
    EXPECT_EQ(frame->address(239, 0), buffer() + 239 * 160);
    EXPECT_EQ(frame->end, buffer() + kBufferBytes);
    EXPECT_EQ(frame->width, 320u);
    EXPECT_EQ(frame->height, 240u);
    EXPECT_FALSE(frame->byteSwap);
    EXPECT_FALSE(frame->invertedData);
    EXPECT_TRUE(board().panel.lit()) << board().panel.darkReason();
    // What a pixel store puts in the buffer is what the panel shows there.
    call("lcd_putpixel", {9, 3, kBlack});
    // Shares a word with pixel 9, so this also shows that neighbouring nibbles keep their left to
    // right order on the panel.
    call("lcd_putpixel", {10, 3, kLightGray});
    EXPECT_EQ(board().panel.pixel(9, 3), kBlack);
    EXPECT_EQ(board().panel.pixel(10, 3), kLightGray);
    // Nothing drew this pixel and lcd_init does not clear, so the check needs a buffer that is
    // white when the test begins.
    EXPECT_EQ(board().panel.pixel(11, 3), kWhite);
}

TEST_F(Lcd, InitLeavesTheFrameBufferAlone) {
    Screen picture;
    picture.grey = noise(kWidth * kHeight, 7);
    // A pixel has four bits in the buffer; with higher bits left in the noise, the picture read
    // back could not equal this one.
    for (auto& g : picture.grey) g &= 0xF;
    show(picture);
    call("lcd_init");
    EXPECT_EQ(differences(screen(), picture), "");
}

// Calls lcd_on twice in a row, so that a version which toggles the bit instead of setting it would
// fail.
TEST_F(Lcd, StatusFollowsOnAndOffWhichChangeOnlyEnvid) {
    call("lcd_init");
    EXPECT_EQ(call("lcd_status"), 0u);
    call("lcd_on");
    EXPECT_EQ(call("lcd_status"), 1u);
    // The mask drops the line counter in bits 31 to 22, which varies while the controller scans.
    // What remains differs from the value after lcd_init, 0xD020, in bit 0 alone.
    EXPECT_EQ(reg(LCDCON1) & 0x3FFFFF, 0xD021u);
    call("lcd_on");
    EXPECT_EQ(call("lcd_status"), 1u);
    call("lcd_off");
    EXPECT_EQ(call("lcd_status"), 0u);
    EXPECT_EQ(reg(LCDCON1) & 0x3FFFFF, 0xD020u);
    EXPECT_FALSE(board().lcd.videoEnabled());
}

// Drawing goes to memory whether or not the controller scans it, so the pixel is checked in the
// buffer first and on the panel only after lcd_on.
TEST_F(Lcd, DrawingWorksWithTheOutputOffAndShowsWhenItComesOn) {
    call("lcd_init");
    call("lcd_clear");
    call("lcd_putpixel", {100, 200, kDarkGray});
    EXPECT_EQ(pixel(100, 200), kDarkGray);
    call("lcd_on");
    EXPECT_EQ(board().panel.pixel(100, 200), kDarkGray);
}

// Where each pixel lands: the nibble of its word, as bytes in RAM.
TEST_F(Lcd, PixelStoreWritesOneNibbleOfItsWord) {
    // A row takes 40 words of 8 pixels, the leftmost in the top nibble: wordIndex is y * 40 + x /
    // 8 and shift is 28 - 4 * (x % 8). For (163, 17) that gives word 680 + 20 = 700 and, as 163 %
    // 8 is 3, shift 16.
    struct Case { std::uint32_t x, y, wordIndex, shift; };
    const Case cases[] = {
        {0, 0, 0, 28}, {1, 0, 0, 24}, {2, 0, 0, 20}, {3, 0, 0, 16}, {4, 0, 0, 12}, {5, 0, 0, 8}, {6, 0, 0, 4},
        {7, 0, 0, 0}, {8, 0, 1, 28}, {15, 1, 41, 0}, {163, 17, 17 * 40 + 20, 16}, {319, 239, 9599, 0},
        {312, 239, 9599, 28}, {0, 239, 9560, 28},
    };
    for (const Case& c : cases) {
        // Without a clear for each case, pixels of earlier cases would remain, and the word would
        // not equal the single nibble expected.
        call("lcd_clear");
        call("lcd_putpixel", {c.x, c.y, 0xC});
        const std::uint32_t word = board().read32(buffer() + 4 * c.wordIndex);
        EXPECT_EQ(word, 0xCu << c.shift) << "(" << c.x << ", " << c.y << ")";
        EXPECT_EQ(call("lcd_getpixel", {c.x, c.y}), 0xCu) << "(" << c.x << ", " << c.y << ")";
        Screen expected;
        expected.set(c.x, c.y, 0xC);
        // Compares the whole screen, so a second pixel written by mistake in some other word is
        // found too.
        EXPECT_EQ(differences(screen(), expected), "") << "(" << c.x << ", " << c.y << ")";
    }
    // (0, 0) black is the high nibble of the byte at offset 3.
    call("lcd_clear");
    call("lcd_putpixel", {0, 0, kBlack});
    // The word is 0xF0000000, and in little-endian order its top byte lies at the highest of its
    // four addresses.
    EXPECT_EQ(board().read8(buffer() + 3), 0xF0u);
    EXPECT_EQ(board().read8(buffer()), 0x00u);
}

// Word 2 + 40 * 50 = 2002 holds pixels 16 to 23 of row 50. Each of the eight is stored in turn
// over a pattern with eight different nibbles, so a lost or swapped neighbour shows.
TEST_F(Lcd, PixelStoreKeepsTheOtherSevenPixelsOfTheWord) {
    for (std::uint32_t x = 16; x < 24; ++x) {
        // Written afresh for each x, so that exactly one nibble differs from the pattern when the
        // word is checked.
        board().write32(buffer() + 4 * (2 + 40 * 50), 0x12345678);
        call("lcd_putpixel", {x, 50, 0xE});
        std::uint32_t expected = 0x12345678;
        const unsigned shift = 4 * (7 - x % 8);
        // For x 18 the shift is 4 * (7 - 2) = 20, so the 3 is replaced and 0x12345678 becomes
        // 0x12E45678.
        expected = (expected & ~(0xFu << shift)) | (0xEu << shift);
        EXPECT_EQ(board().read32(buffer() + 4 * (2 + 40 * 50)), expected) << "x " << x;
        for (std::uint32_t other = 16; other < 24; ++other)
            EXPECT_EQ(call("lcd_getpixel", {other, 50}), (expected >> (4 * (7 - other % 8))) & 0xF);
    }
}

TEST_F(Lcd, GetpixelReadsEveryLevelBack) {
    for (std::uint32_t level = 0; level < 16; ++level) {
        // The levels run along a diagonal from (37, 200) to (52, 185), which takes in all eight
        // nibble positions and three columns of words.
        const std::uint32_t x = 37 + level, y = 200 - level;
        call("lcd_putpixel", {x, y, level});
        EXPECT_EQ(call("lcd_getpixel", {x, y}), level);
        // Checked a second way, as a store and a read in the firmware that share the same wrong
        // position would still agree with each other.
        EXPECT_EQ(pixel(static_cast<int>(x), static_cast<int>(y)), level);
    }
}

TEST_F(Lcd, ClearWhitensEveryPixel) {
    // Starts from black, so a pixel that lcd_clear misses stands out against the white expected.
    show(Screen::filled(kBlack));
    armGuards();
    call("lcd_clear");
    EXPECT_EQ(differences(screen(), Screen::filled(kWhite)), "");
    // The last pixel lies in the last word, 9599, where a loop that ends one word early would
    // leave black.
    EXPECT_EQ(call("lcd_getpixel", {319, 239}), 0u);
    expectOnlyTheBufferChanged();
}

// One drawing call with its expected effect: LcdDraw runs the firmware function on the board and
// the draw function on a host model, then compares the two screens.
struct DrawCase {
    const char* what;
    const char* function;
    // In the firmware's order: hline takes left, right, y, colour, rows; vline takes top, bottom,
    // x, colour, columns; box takes left, top, right, bottom, colour, width.
    std::vector<std::uint32_t> args;
    // Gets a model already filled with the same grey as the board's screen, so an empty function
    // means that nothing may change.
    std::function<void(Screen&)> draw;  // the expected change
};

// GoogleTest prints a parameter through this operator when a case fails; without it the output
// would be a dump of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const DrawCase& c) { return out << c.what; }

// Both case lists below, lines and clipping, run through this one fixture and its single test
// body.
class LcdDraw : public FrameBufferTest, public ::testing::WithParamInterface<DrawCase> {};

// Drawn over a grey screen; everything else on it, and around the buffer, stays.
TEST_P(LcdDraw, ChangesExactlyItsPixels) {
    const DrawCase& c = GetParam();
    // None of the cases draws in this grey, so a pixel wrongly drawn and a pixel left out both
    // show as differences.
    show(Screen::filled(kDarkGray));
    // Armed once the grey is in place and checked after the call, so the drawing call is what the
    // guards watch.
    armGuards();
    callWith(c.function, c.args);
    Screen expected = Screen::filled(kDarkGray);
    c.draw(expected);
    EXPECT_EQ(differences(screen(), expected), "");
    expectOnlyTheBufferChanged();
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// in a suite. Other characters are dropped and the next letter is raised: "hline 10..20 at 5, 3
// rows" becomes Hline1020At53Rows.
std::string caseName(const ::testing::TestParamInfo<DrawCase>& info) {
    std::string name;
    bool upper = true;
    for (const char c : std::string(info.param.what)) {
        // The cast matters where char is signed: a negative value passed to isalnum or toupper is
        // undefined behaviour.
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c);
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// Both ends of a line are included: 10..20 at 5 with 3 rows covers x 10 to 20 and y 5 to 7. A
// width of 0 or ends in reverse order draw nothing. In the 5 by 5 square, the third pass shrinks
// to the centre pixel (52, 62), so width 3 fills it.
INSTANTIATE_TEST_SUITE_P(
    LcdLines, LcdDraw,
    ::testing::Values(
        DrawCase{"hline 10..20 at 5, 3 rows", "lcd_draw_hline", {10, 20, 5, kBlack, 3},
                 [](Screen& s) { s.rect(10, 5, 20, 7, kBlack); }},
        DrawCase{"hline of width 0", "lcd_draw_hline", {10, 20, 5, kBlack, 0}, [](Screen&) {}},
        DrawCase{"hline with xleft past xright", "lcd_draw_hline", {21, 20, 5, kBlack, 4}, [](Screen&) {}},
        DrawCase{"hline of one pixel", "lcd_draw_hline", {7, 7, 9, kWhite, 1},
                 [](Screen& s) { s.set(7, 9, kWhite); }},
        DrawCase{"hline over a whole row", "lcd_draw_hline", {0, 319, 239, kLightGray, 1},
                 [](Screen& s) { s.rect(0, 239, 319, 239, kLightGray); }},
        DrawCase{"vline 5..7 at 10, 2 columns", "lcd_draw_vline", {5, 7, 10, kBlack, 2},
                 [](Screen& s) { s.rect(10, 5, 11, 7, kBlack); }},
        DrawCase{"vline of width 0", "lcd_draw_vline", {5, 7, 10, kBlack, 0}, [](Screen&) {}},
        DrawCase{"vline with yup past ydown", "lcd_draw_vline", {8, 7, 10, kBlack, 2}, [](Screen&) {}},
        DrawCase{"vline over a whole column", "lcd_draw_vline", {0, 239, 0, kWhite, 1},
                 [](Screen& s) { s.rect(0, 0, 0, 239, kWhite); }},
        DrawCase{"the player's frame", "lcd_draw_box", {10, 115, 310, 230, 15, 5},
                 [](Screen& s) {
                     // Pass i moves each side inward by i; the last, i = 4, runs from (14, 119) to
                     // (306, 226). Spelled out in rectangles, so this case does not lean on the
                     // model's own box, which the player's screens use with the same corners.
                     for (long i = 0; i < 5; ++i) {
                         s.rect(10 + i, 115 + i, 310 - i, 115 + i, kBlack);
                         s.rect(10 + i, 230 - i, 310 - i, 230 - i, kBlack);
                         s.rect(10 + i, 115 + i, 10 + i, 230 - i, kBlack);
                         s.rect(310 - i, 115 + i, 310 - i, 230 - i, kBlack);
                     }
                 }},
        DrawCase{"a frame of width 0", "lcd_draw_box", {10, 115, 310, 230, 15, 0}, [](Screen&) {}},
        DrawCase{"a frame of one pixel", "lcd_draw_box", {40, 40, 40, 40, kLightGray, 1},
                 [](Screen& s) { s.set(40, 40, kLightGray); }},
        DrawCase{"a frame that fills its square", "lcd_draw_box", {50, 60, 54, 64, kBlack, 3},
                 [](Screen& s) { s.rect(50, 60, 54, 64, kBlack); }},
        DrawCase{"a frame wider than half its rectangle", "lcd_draw_box", {10, 10, 12, 100, kBlack, 5},
                 [](Screen& s) { s.box(10, 10, 12, 100, kBlack, 5); }},
        DrawCase{"the whole screen's edge", "lcd_draw_box", {0, 0, 319, 239, kWhite, 1},
                 [](Screen& s) {
                     // Row 239 and column 319 are the last on the screen, so an edge drawn one too
                     // far would be clipped away and missed here.
                     s.rect(0, 0, 319, 0, kWhite);
                     s.rect(0, 239, 319, 239, kWhite);
                     s.rect(0, 0, 0, 239, kWhite);
                     s.rect(319, 0, 319, 239, kWhite);
                 }}),
    caseName);

// Past the edges: only what lies on the screen is drawn.
INSTANTIATE_TEST_SUITE_P(
    LcdClipping, LcdDraw,
    ::testing::Values(
        DrawCase{"pixel at x 320", "lcd_putpixel", {320, 0, kBlack}, [](Screen&) {}},
        DrawCase{"pixel at y 240", "lcd_putpixel", {0, 240, kBlack}, [](Screen&) {}},
        DrawCase{"pixel at (65535, 65535)", "lcd_putpixel", {65535, 65535, kBlack}, [](Screen&) {}},
        DrawCase{"pixel at (319, 240)", "lcd_putpixel", {319, 240, kBlack}, [](Screen&) {}},
        DrawCase{"hline to 65535, 65535 rows from the last", "lcd_draw_hline", {300, 65535, 239, kBlack, 65535},
                 [](Screen& s) { s.rect(300, 239, 319, 239, kBlack); }},
        DrawCase{"hline below the screen", "lcd_draw_hline", {0, 319, 240, kBlack, 10}, [](Screen&) {}},
        DrawCase{"hline right of the screen", "lcd_draw_hline", {320, 65535, 0, kBlack, 240}, [](Screen&) {}},
        DrawCase{"vline to 65535, 65535 columns from the last", "lcd_draw_vline", {230, 65535, 319, kBlack, 65535},
                 [](Screen& s) { s.rect(319, 230, 319, 239, kBlack); }},
        DrawCase{"vline right of the screen", "lcd_draw_vline", {0, 239, 320, kBlack, 3}, [](Screen&) {}},
        DrawCase{"frame reaching past the corner", "lcd_draw_box", {300, 230, 400, 300, kBlack, 2},
                 [](Screen& s) { s.box(300, 230, 400, 300, kBlack, 2); }},
        DrawCase{"frame beyond the screen", "lcd_draw_box", {320, 240, 65535, 65535, kBlack, 100}, [](Screen&) {}},
        // Pass i draws row i from x = i and column i from y = i: the screen fills.
        DrawCase{"frame of 65535 passes from the corner to 65535", "lcd_draw_box",
                 {0, 0, 65535, 65535, kBlack, 65535}, [](Screen& s) { s = Screen::filled(kBlack); }}),
    caseName);

TEST_F(Lcd, GetpixelOffTheScreenIsZero) {
    // (320, 0) would be pixel (0, 1) and (0, 240) the word after the buffer were the check missing.
    show(Screen::filled(kBlack));
    // (400, 10) would also fall inside the buffer: word 10 * 40 + 50 = 450 is row 11 from x 80. As
    // the screen is black, such a read would return a nonzero level.
    const std::pair<std::uint32_t, std::uint32_t> offScreen[] = {{320, 0}, {0, 240}, {65535, 65535}, {400, 10}};
    for (const auto& [x, y] : offScreen)
        EXPECT_EQ(call("lcd_getpixel", {x, y}), 0u) << "(" << x << ", " << y << ")";
    // Shows that the zeros above come from the bounds check and not from a buffer that was never
    // filled.
    EXPECT_EQ(call("lcd_getpixel", {319, 239}), kBlack);
}

// The player's screens, drawn over pictures of their own at the media addresses.
class LcdScreens : public FrameBufferTest {
protected:
    // In the order of the firmware's picture table, so an index here is also the table's entry: 1
    // to 4 are the menu backgrounds, 1 serves the song list as well, and 5 to 8 are the photos.
    // The closest addresses are 0x10000 apart, more than the 38400 bytes of pixels in each.
    static constexpr std::uint32_t kImages[] = {0x0c080000, 0x0c660000, 0x0c670000, 0x0c120000, 0x0c110000,
                                                0x0c130000, 0x0c140000, 0x0c150000, 0x0c640000};

    void SetUp() override {
        FrameBufferTest::SetUp();
        for (std::uint32_t i = 0; i < std::size(kImages); ++i) {
            // A seed of its own for each picture makes them all differ, so a screen drawn over the
            // wrong background cannot pass.
            const std::vector<std::uint8_t> pixels = noise(kBufferBytes, 100 + i);
            pictures_[i] = makeBmp([&](std::uint32_t k) { return pixels[k]; });
            board().writeBytes(kImages[i], pictures_[i]);
        }
        // The menu, list and photo tests call the drawing functions without running main, so the
        // digit and the picture table are set up here.
        call("segs_init");
        call("instancebufferDirecciones");
    }

    // The wallpaper covers the whole screen, so it has to come before the frame.
    Screen frameOver(std::uint32_t picture) {
        Screen s;
        s.wallpaper(pictures_[picture]);
        s.box(10, 115, 310, 230, kBlack, 5);
        return s;
    }

    // The main menu's background for `selected` (0 none, items 1..3), its frame and items.
    Screen menu(std::uint32_t selected) {
        const char* items[] = {"Escuchar Musica!! ", "Ver Canciones", "Ver Fotos"};
        const int rows[] = {120, 150, 180};
        // Entry 1 is the background with nothing selected, so item 2 is expected over picture 3
        // with "Ver Canciones" in light gray.
        Screen s = frameOver(selected + 1);
        for (std::uint32_t item = 1; item <= 3; ++item)
            s.text(20, rows[item - 1], item == selected ? kLightGray : kBlack, items[item - 1], font(), 2);
        return s;
    }

    // Keeps the bytes placed on the board, so that the expected screens are built from the same
    // pictures the firmware reads.
    std::vector<std::uint8_t> pictures_[std::size(kImages)];
};

TEST_F(LcdScreens, StartUpLeavesTheDisplayOnAndBlankAndPowerOnDrawsTheMenu) {
    // Blackened first, so that the white screen after the boot must come from the start-up code.
    show(Screen::filled(kBlack));
    bootToMainLoop();
    EXPECT_EQ(differences(screen(), Screen::filled(kWhite)), "");
    EXPECT_EQ(call("lcd_status"), 1u);
    EXPECT_TRUE(board().lcd.videoEnabled());
    EXPECT_EQ(board().segs.latch(), 0xFF);
    EXPECT_EQ(call("segs_status"), 0xFFu);

    setWord("flagEncender", 10);
    // Leaves 100 ms after the splash for the menu to be drawn.
    runFor(milliseconds(2100));  // the splash stays 2 s first
    EXPECT_EQ(differences(screen(), menu(0)), "") << "the menu with no item highlighted";
}

TEST_F(LcdScreens, MenuShowsItsBackgroundFrameAndItemsWithTheSelectedOneLightGray) {
    for (std::uint32_t selected = 0; selected <= 3; ++selected) {
        // Lights the digit before each call; otherwise it would already be dark from the previous
        // menu, and the check below would prove nothing.
        call("segs_putchar", {4});
        show(Screen::filled(kDarkGray));
        call("mostrarMenu", {selected});
        EXPECT_EQ(differences(screen(), menu(selected)), "") << "mostrarMenu(" << selected << ")";
        EXPECT_EQ(board().segs.character(), ' ') << "the digit goes dark with the menu";
        EXPECT_EQ(call("segs_status"), 0xFFu);
    }
}

TEST_F(LcdScreens, SongListShowsTheWindowsRows) {
    const char* titles[] = {"Black Yellow", "MarchaImperial", "Summer", "vivir mi vida", "wild Ones", ""};
    struct Window { std::uint32_t first, last; };
    // The windows cover the start-up range, ranges that reach the empty record 5, a single row,
    // and 3..2, whose start is past its end and which leaves the frame without rows.
    for (const Window w : {Window{0, 4}, Window{0, 5}, Window{1, 5}, Window{3, 2}, Window{2, 2}}) {
        setWord("bufferIteractionSongsStart", w.first);
        setWord("bufferIteractionSongsEnd", w.last);
        show(Screen::filled(kDarkGray));
        call("viewMusicList");
        Screen expected = frameOver(1);
        // Rows are placed by their position in the window, not by song number: in 1..5 song 1 is
        // at y 120 and entry 5 at y 180, with its number and bracket but no title.
        for (std::uint32_t i = w.first, y = 120; i <= w.last; ++i, y += 15) {
            expected.text(20, y, kBlack, std::to_string(i), font());
            expected.text(30, y, kBlack, ")", font());
            expected.text(40, y, kBlack, titles[i], font());
        }
        EXPECT_EQ(differences(screen(), expected), "") << "window " << w.first << ".." << w.last;
    }
}

TEST_F(LcdScreens, PhotoCoversWhateverWasOnTheScreen) {
    for (std::uint32_t i = 5; i <= 8; ++i) {
        // Puts a frame and text on the screen for the photo to cover. The digit is set after it,
        // because mostrarMenu turns the digit dark.
        call("mostrarMenu", {2});
        call("segs_putchar", {1});
        call("viewPhotosList", {i});
        Screen expected;
        // Photos have no frame or text, so the wallpaper alone is the expected screen.
        expected.wallpaper(pictures_[i]);
        EXPECT_EQ(differences(screen(), expected), "") << "photo " << i;
        EXPECT_EQ(board().segs.character(), '1') << "the photo leaves the digit alone";
    }
}

}  // namespace
}  // namespace vuzo::testing
