// Text on the LCD: the font table as the image carries it, checked against
// the metrics the text relies on; and characters, strings and numbers in
// both sizes as the frame buffer shows them, whatever their place.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "firmware/frame_buffer.h"

namespace vuzo::testing {
namespace {

// The font's glyphs, read from the image.
class TextFont : public FrameBufferTest {
protected:
    // A glyph is 16 bytes, one per row from the top, with bit 7 as the leftmost column. Row 3 of
    // 'A' (65) is byte 16 * 65 + 3 = 1043.
    std::uint8_t row(unsigned code, unsigned r) { return font()[16 * code + r]; }
    bool inked(unsigned code) {
        for (unsigned r = 0; r < 16; ++r)
            if (row(code, r) != 0) return true;
        return false;
    }
    // First and last row with ink, -1 for an empty glyph.
    int top(unsigned code) {
        for (unsigned r = 0; r < 16; ++r)
            if (row(code, r) != 0) return static_cast<int>(r);
        return -1;
    }
    int bottom(unsigned code) {
        // The counter is signed so that the loop can end: an unsigned one would wrap at 0 instead
        // of going below it.
        for (int r = 15; r >= 0; --r)
            if (row(code, static_cast<unsigned>(r)) != 0) return r;
        return -1;
    }
    // Codes outside 0x21 to 0x7E have no visible character to quote, so messages give them in hex.
    static std::string name(unsigned code) {
        return code >= 0x21 && code <= 0x7E ? std::string("'") + static_cast<char>(code) + "'" : hex32(code);
    }
};

TEST_F(TextFont, IsA4096ByteTableWithInkInThePrintableCodesAndTheNsWithTilde) {
    EXPECT_EQ(board().symbols().at("font").size, 4096u);
    for (unsigned code = 0; code < 256; ++code) {
        // Checked both ways: a missing glyph fails, and so does ink in the space, a control code
        // or the upper half apart from the two letters.
        const bool drawn = (code >= 0x21 && code <= 0x7E) || code == 0xD1 || code == 0xF1;
        EXPECT_EQ(inked(code), drawn) << name(code);
    }
}

TEST_F(TextFont, TellingGlyphsAreByteForByte) {
    // 0xD1 and 0xF1 carry the same sixteen bytes; BothNsWithTildeDrawTheSame expects that on the
    // screen too.
    const std::pair<unsigned, std::vector<std::uint8_t>> glyphs[] = {
        {'A', {0x00, 0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00}},
        {'0', {0x00, 0x00, 0x00, 0x7C, 0xC6, 0xCE, 0xDE, 0xF6, 0xE6, 0xC6, 0xC6, 0x7C, 0x00, 0x00, 0x00, 0x00}},
        {'g', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x76, 0xCC, 0xCC, 0xCC, 0x7C, 0x0C, 0xCC, 0x78, 0x00, 0x00}},
        {0xD1, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
        {0xF1, {0x00, 0x00, 0x76, 0xDC, 0x00, 0x00, 0xDC, 0x66, 0x66, 0x66, 0x66, 0x66, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const auto& [code, rows] : glyphs)
        EXPECT_EQ(std::vector<std::uint8_t>(font().begin() + 16 * code, font().begin() + 16 * code + 16), rows)
            << name(code);
}

TEST_F(TextFont, EveryGlyphKeepsToTheMetrics) {
    const std::string ascenders = "bdfhiklt", descenders = "gjpqy", high = "\"'`^$";
    for (unsigned code = 0; code < 256; ++code) {
        // An empty glyph has top and bottom -1 and would fail the row limits below.
        if (!inked(code)) continue;
        const std::string what = name(code);
        EXPECT_EQ(row(code, 0) | row(code, 14) | row(code, 15), 0) << what << ": rows 0, 14 and 15 stay empty";
        bool column7 = false;
        // Bit 0 is the rightmost column. Cells are set side by side with no extra space, so this
        // empty column is what separates neighbouring letters.
        for (unsigned r = 0; r < 16; ++r) column7 |= (row(code, r) & 1) != 0;
        EXPECT_EQ(column7, code == '%') << what << ": column 7 is empty but in '%'";

        const bool reachesHigh = high.find(static_cast<char>(code)) != std::string::npos || code == 0xD1 ||
                                 code == 0xF1;
        if (reachesHigh) {
            EXPECT_TRUE(top(code) == 1 || top(code) == 2) << what << " starts on row " << top(code);
        } else {
            EXPECT_GE(top(code), 3) << what << " reaches above row 3";
        }

        if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
            EXPECT_EQ(top(code), 3) << what;
            EXPECT_EQ(bottom(code), 11) << what;
        }
        if (code >= 'a' && code <= 'z') {
            const char c = static_cast<char>(code);
            const bool ascends = ascenders.find(c) != std::string::npos;
            const bool descends = descenders.find(c) != std::string::npos;
            if (ascends) {
                EXPECT_EQ(top(code), 3) << what << ": an ascender starts on row 3";
            } else if (c != 'j') {
                EXPECT_EQ(top(code), 6) << what << ": the x-height starts on row 6";
            }
            // Descenders reach row 13; the other small letters stand on row 11, like capitals and
            // digits.
            EXPECT_EQ(bottom(code), descends ? 13 : 11) << what;
        }
    }
    EXPECT_EQ(top('_'), 13);
    EXPECT_EQ(bottom('_'), 13);
    // 0xF1 lies outside 'a' to 'z', so the loop's check of the base line does not cover it.
    EXPECT_EQ(bottom(0xF1), 11) << "n with tilde";
}

TEST_F(TextFont, NoTwoCharactersLookAlike) {
    std::set<std::string> seen;  // each glyph's 16 row bytes
    // The range stops at 0x7E because the two n codes share a glyph and the empty codes are all
    // alike. Each string is built from a pair of iterators, so zero rows do not cut it short.
    for (unsigned code = 0x21; code <= 0x7E; ++code)
        EXPECT_TRUE(seen.insert(std::string(font().begin() + 16 * code, font().begin() + 16 * code + 16)).second)
            << name(code) << " has the glyph of an earlier character";
}

// Drawing over a dark grey screen, so that the white background of a cell shows.
class Text : public FrameBufferTest {
protected:
    void SetUp() override {
        FrameBufferTest::SetUp();
        show(Screen::filled(kDarkGray));
        armGuards();
    }
    void TearDown() override {
        // These are the mangled names of the static variables buf inside lcd_putint, lcd_puthex
        // and their _x2 forms, listed as further memory that may change. Renaming a function or
        // its buf changes the mangled name, and this list must follow.
        expectOnlyTheBufferChanged({"_ZZ10lcd_putintE3buf", "_ZZ10lcd_puthexE3buf", "_ZZ13lcd_putint_x2E3buf",
                                    "_ZZ13lcd_puthex_x2E3buf"});
        FrameBufferTest::TearDown();
    }
    Screen background() { return Screen::filled(kDarkGray); }
    void expectScreen(const Screen& expected, const std::string& what) {
        EXPECT_EQ(differences(screen(), expected), "") << what;
    }
};

TEST_F(Text, EveryKindOfCellIsOpaque) {
    struct Case { unsigned code; std::uint32_t x, y; std::uint8_t colour; };
    // The cells pile up on one screen and in one model, so each comparison also shows that the
    // earlier cells are untouched. '%' at (312, 224) ends exactly on the last pixel, (319, 239),
    // and in white on white its whole cell must turn white.
    const Case cases[] = {
        {' ', 0, 0, kBlack}, {0x00, 3, 5, kBlack}, {0x7F, 13, 100, kBlack}, {0x80, 100, 30, kBlack},
        {0xFF, 201, 61, kBlack}, {'A', 8, 16, kBlack}, {'g', 1, 1, kLightGray}, {0xD1, 57, 77, kBlack},
        {'%', 312, 224, kWhite}, {'W', 150, 150, 0x3},
    };
    Screen expected = background();
    for (const Case& c : cases) {
        call("lcd_putchar", {c.x, c.y, c.colour, c.code});
        expected.text(c.x, c.y, c.colour, std::string(1, static_cast<char>(c.code)), font());
        expectScreen(expected, "after character " + hex32(c.code));
    }
}

TEST_F(Text, CapitalAFillsItsRows) {
    call("lcd_putchar", {40, 20, kBlack, 'A'});
    const Screen shown = screen();
    // The positions are written out here instead of taken from Screen::text, so a mistake shared
    // by the model and the firmware would still show. Row 8 of the glyph is 0xFE: columns 0 to 6
    // black, column 7 white.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
            const std::uint8_t p = shown.at(40 + c, 20 + r);
            if (r < 3 || r >= 12 || c == 7) {
                EXPECT_EQ(p, kWhite) << "row " << r << " column " << c;
            }
            if (r == 8 && c < 7) {
                EXPECT_EQ(p, kBlack) << "the bar, column " << c;
            }
        }
}

TEST_F(Text, StringsSetCellsSideBySide) {
    const std::string s = "Ver Canciones";
    call("lcd_puts", {20, 16, kBlack, string(s)});
    Screen expected = background();
    expected.text(20, 16, kBlack, s, font());
    expectScreen(expected, "lcd_puts");
    // 13 cells: x 20..123, y 16..31.
    for (int y = 16; y <= 31; ++y) {
        EXPECT_EQ(pixel(19, y), kDarkGray);
        EXPECT_EQ(pixel(123, y), kWhite) << "the blank last column of the last cell";
        EXPECT_EQ(pixel(124, y), kDarkGray);
    }

    call("lcd_puts_x2", {20, 120, kLightGray, string("Ver Fotos")});
    // Added to the model that already holds the first string, which must therefore still be on the
    // screen.
    expected.text(20, 120, kLightGray, "Ver Fotos", font(), 2);
    expectScreen(expected, "lcd_puts_x2");
    EXPECT_EQ(pixel(20 + 9 * 16, 120), kDarkGray) << "nine 16-pixel cells";
    EXPECT_EQ(pixel(20, 120 + 32), kDarkGray) << "32 rows";
}

TEST_F(Text, DoubledCharacterIsEachFontPixelTwoByTwo) {
    call("lcd_putchar_x2", {33, 41, kBlack, 0xF1});
    const Screen shown = screen();
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 16; ++c) {
            // Halving the screen offsets finds the font pixel. Row 5, column 3 comes from font row
            // 2, column 1: that byte is 0x76, its bit 6 is set, and the pixel is black.
            const bool ink = (font()[16 * 0xF1 + r / 2] >> (7 - c / 2)) & 1;
            ASSERT_EQ(shown.at(33 + c, 41 + r), ink ? kBlack : kWhite) << "row " << r << " column " << c;
        }
}

TEST_F(Text, NothingButTheCellsOfTheCharacters) {
    call("lcd_puts", {20, 16, kBlack, string("")});
    call("lcd_puts_x2", {20, 16, kBlack, string("")});
    expectScreen(background(), "an empty string");
    // Control codes are characters like any other, with empty glyphs.
    call("lcd_puts", {8, 50, kBlack, string("\n\t\r\b")});
    Screen expected = background();
    // Four codes give four white cells, x 8 to 39 and y 50 to 65. The newline neither moves down
    // nor returns to the left.
    expected.rect(8, 50, 8 + 4 * 8 - 1, 65, kWhite);
    expectScreen(expected, "control codes");
}

TEST_F(Text, BothNsWithTildeDrawTheSame) {
    call("lcd_putchar", {0, 0, kBlack, 0xD1});
    call("lcd_putchar", {8, 0, kBlack, 0xF1});
    const Screen shown = screen();
    bool ink = false;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(shown.at(x, y), shown.at(x + 8, y)) << "(" << x << ", " << y << ")";
            // Without this, two blank cells would count as equal and the test would pass with
            // nothing drawn.
            ink |= shown.at(x, y) == kBlack;
        }
    EXPECT_TRUE(ink);
}

// One 32-bit pattern with both its texts: decimal reads it as signed, hexadecimal as unsigned, in
// small letters without prefix or leading zeros. 0xFFFFFFFF is "-1" and "ffffffff".
struct Number {
    std::uint32_t value;
    const char* decimal;
    const char* hexadecimal;
};

// INT_MIN has no positive counterpart in an int, so plain negation cannot produce its digits. With
// eleven characters it is also the longest decimal text.
constexpr Number kNumbers[] = {
    {0, "0", "0"},
    {7, "7", "7"},
    {static_cast<std::uint32_t>(-7), "-7", "fffffff9"},
    {10, "10", "a"},
    {0xABC, "2748", "abc"},
    {1234567890, "1234567890", "499602d2"},
    {static_cast<std::uint32_t>(INT_MAX), "2147483647", "7fffffff"},
    {static_cast<std::uint32_t>(INT_MIN), "-2147483648", "80000000"},
    {0xFFFFFFFF, "-1", "ffffffff"},
    {0x10, "16", "10"},
};

TEST_F(Text, NumbersInDecimalAndHexadecimalInBothSizes) {
    for (const Number& n : kNumbers) {
        for (const auto& [function, text, scale] :
             {std::tuple{"lcd_putint", n.decimal, 1}, std::tuple{"lcd_puthex", n.hexadecimal, 1},
              std::tuple{"lcd_putint_x2", n.decimal, 2}, std::tuple{"lcd_puthex_x2", n.hexadecimal, 2}}) {
            // Repaints the screen for each number, or the tail of a longer one would stay beside a
            // shorter one.
            show(background());
            call(function, {20, 100, kBlack, n.value});
            Screen expected = background();
            expected.text(20, 100, kBlack, text, font(), scale);
            expectScreen(expected, std::string(function) + " of " + hex32(n.value) + ", \"" + text + "\"");
        }
    }
}

// Only what lies on the screen is drawn; nothing wraps into the next row or past the buffer.
TEST_F(Text, ClippedAtTheRightEdge) {
    const std::string s = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    // From x 315 only five columns of 'A' fit, and no other letter. The doubled string at x 300
    // shows all of 'A' and the first four columns of 'B'.
    call("lcd_puts", {315, 100, kBlack, string(s)});
    call("lcd_putchar", {316, 0, kBlack, 'M'});
    call("lcd_puts_x2", {300, 200, kBlack, string(s)});
    Screen expected = background();
    expected.text(315, 100, kBlack, s, font());
    expected.text(316, 0, kBlack, "M", font());
    expected.text(300, 200, kBlack, s, font(), 2);
    expectScreen(expected, "");
    EXPECT_EQ(pixel(0, 1), kDarkGray) << "(320, 0) is not (0, 1)";
}

TEST_F(Text, ClippedAtTheBottomEdge) {
    const std::string s = "Escuchar Musica!! x";
    // Ten of the 32 rows fit, which is font rows 0 to 4. The nineteenth character starts at x 308
    // and is cut at the right edge as well.
    call("lcd_puts_x2", {20, 230, kBlack, string(s)});
    // Only row 0 of each cell is visible, and the font keeps that row empty, so this paints a
    // white line over the last row of the doubled string. The 'g' then overwrites its last eight
    // pixels. The model has to draw in the same order.
    call("lcd_puts", {0, 239, kLightGray, string(std::string(100, 'W'))});
    call("lcd_putchar", {312, 232, kBlack, 'g'});
    Screen expected = background();
    expected.text(20, 230, kBlack, s, font(), 2);
    expected.text(0, 239, kLightGray, std::string(100, 'W'), font());
    expected.text(312, 232, kBlack, "g", font());
    expectScreen(expected, "");
}

TEST_F(Text, HugeCoordinatesDrawNothing) {
    call("lcd_putchar", {65535, 65535, kBlack, 'A'});
    call("lcd_putchar_x2", {65535, 0, kBlack, 'A'});
    call("lcd_putchar_x2", {0, 65535, kBlack, 'A'});
    call("lcd_puts", {65528, 0, kBlack, string("ABCDEFGH")});  // x + 8 is past 65535, not 0
    // 240 is the first row below the screen, as 320 in the lcd_putint call is the first column
    // beyond it.
    call("lcd_puts_x2", {0, 240, kBlack, string("ABC")});
    call("lcd_putint", {320, 0, kBlack, static_cast<std::uint32_t>(INT_MIN)});
    call("lcd_puthex_x2", {65535, 65535, kBlack, 0xFFFFFFFF});
    expectScreen(background(), "");
    // A corner cell keeps only its first pixel.
    call("lcd_puthex_x2", {319, 239, kBlack, 0xFFFFFFFF});
    Screen expected = background();
    // White, not black: the one visible pixel belongs to row 0 of 'f', which has no ink. The other
    // seven digits start beyond the right edge.
    expected.set(319, 239, kWhite);
    expectScreen(expected, "a cell from the last pixel");
}

}  // namespace
}  // namespace vuzo::testing
