// The panel on a board without firmware: the tests write the frame buffer
// and the LCD controller's registers themselves and look at what the panel
// shows.
#include "board/lcd_panel.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "board/s3cev40.h"

namespace vuzo {
namespace {

// Compares what the panel shows with frames whose pixel levels are known beforehand. A test puts a
// pattern in RAM, has showFrameAt program the controller through the bus, then asks the panel for
// single pixels, for the whole grey picture or for a PNG. The board's time is never run here: the
// panel answers from the registers and RAM as they stand, so a write made after the output is on
// shows in the next question. expectClean adds that the board reported no fault on the way.
constexpr std::uint32_t kLcdBase = 0x01F00000;
constexpr std::uint32_t kClkcon = 0x01D80004;
constexpr std::uint32_t kAllGates = 0x7FF8;
constexpr std::uint32_t kLcdGate = 1u << 6;
// 320 x 240 pixels at 4 bits each: 76800 / 2 bytes.
constexpr std::uint32_t kFrameBytes = 38400;
constexpr std::uint32_t kBuffer = 0x0C100000;
constexpr unsigned kWidth = LcdPanel::kWidth;
constexpr unsigned kHeight = LcdPanel::kHeight;

// Creates the folder on demand, since savePng is expected to fail when its folder does not exist.
// Calling it again for an existing folder does no harm.
std::string outputDir() {
    const std::string dir = std::string(VUZO_TEST_OUTPUT_DIR) + "/lcd_panel";
    std::filesystem::create_directories(dir);
    return dir;
}

// GoogleTest builds a new fixture for each test, so every test starts with a fresh board and no
// register setting carries over from another.
class LcdPanelTest : public ::testing::Test {
protected:
    void lcdWrite(std::uint32_t offset, std::uint32_t value) { board.bus.sfrWrite(kLcdBase + offset, value, 4); }

    // lcd_init's settings for a frame at `buffer`, then the output on.
    void showFrameAt(std::uint32_t buffer, std::uint32_t lcdcon1 = 0xD021) {
        // Size fields hold one less than the count: 0x13CEF is 79 << 10 | 239, that is 320 / 4 - 1
        // and 240 - 1.
        lcdWrite(LcdController::LCDCON2, 0x13CEF);
        // The frame address goes in as halfwords, split at a 4 MB boundary: the bank above bit 21,
        // the offset within it below. For 0x0C100000 the bank is 0x30 and the offset 0x080000,
        // which gives 0x16080000 with the mode bit on top.
        lcdWrite(LcdController::LCDSADDR1, 0x10000000 | (((buffer >> 22) & 0x3F) << 21) | ((buffer >> 1) & 0x1FFFFF));
        // The end address carries only the offset within the bank, so a frame must not cross a 4
        // MB boundary. For 0x0C100000 it is 0x084B00.
        lcdWrite(LcdController::LCDSADDR2, ((buffer + kFrameBytes) >> 1) & 0x1FFFFF);
        // Line width in halfwords: 0x50 is 80, or 160 bytes, which hold 320 pixels.
        lcdWrite(LcdController::LCDSADDR3, 0x50);
        // Written last because bit 0 (ENVID) turns the output on, and by then the size and
        // addresses are in place.
        lcdWrite(LcdController::LCDCON1, lcdcon1);
    }

    // Pixel (x, y) of the frame buffer at `buffer` as its layout puts it:
    // word x/8 + 40y, the nibble at bit 4 (7 - x mod 8).
    void storePixel(std::uint32_t buffer, unsigned x, unsigned y, std::uint8_t level) {
        // Pixel (10, 2) is in word 1 + 80 = 81, at byte offset 324, and its nibble starts at bit
        // 20. The read before the write keeps the word's other seven pixels.
        const std::uint32_t address = buffer + 4 * (x / 8 + 40 * y);
        const unsigned shift = 4 * (7 - x % 8);
        board.write32(address, (board.read32(address) & ~(0xFu << shift)) | (std::uint32_t{level} << shift));
    }

    // Each word sets eight pixels, so a word of one repeated nibble gives an even grey.
    void fill(std::uint32_t buffer, std::uint32_t word) {
        for (std::uint32_t i = 0; i < kFrameBytes; i += 4) board.write32(buffer + i, word);
    }

    void expectClean() { EXPECT_FALSE(board.diag.hasFaults()) << board.reportText(); }

    Board board;
};

// Checks the layout twice, through a whole word and through single bytes, because software may
// draw either way and both must reach the same pixels.
TEST_F(LcdPanelTest, PixelsFollowTheFrameBuffersNibbleLayout) {
    fill(kBuffer, 0);
    showFrameAt(kBuffer);
    ASSERT_TRUE(board.panel.lit()) << board.panel.darkReason();

    // One word: its top nibble is the leftmost of its eight pixels.
    board.write32(kBuffer + 4 * (5 + 40 * 7), 0x0123ABCD);
    // Word 5 + 40 * 7 covers x 40 to 47 of row 7. The pixels at 39 and 48 belong to the words on
    // either side and must stay 0.
    const std::uint8_t levels[8] = {0x0, 0x1, 0x2, 0x3, 0xA, 0xB, 0xC, 0xD};
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(board.panel.pixel(40 + i, 7), levels[i]) << "x " << 40 + i;
    EXPECT_EQ(board.panel.pixel(39, 7), 0);
    EXPECT_EQ(board.panel.pixel(48, 7), 0);

    // Seen as bytes: pixel (x, y) is in byte 4 (x/8 + 40y) + 3 - (x mod 8)/2, high nibble for even x.
    struct Case {
        unsigned x, y;
        std::uint8_t level;
    };
    const Case cases[] = {{0, 0, 15}, {1, 0, 9}, {6, 0, 3}, {7, 0, 12}, {318, 0, 5}, {319, 239, 14}, {0, 239, 1}};
    for (const Case& c : cases) {
        // RAM is little-endian, so the leftmost pair of pixels is in the word's highest byte. For
        // (319, 239) this is 4 * 9599 + 3 - 3 = 38396, the lowest byte of the last word, and x is
        // odd, so the low nibble.
        const std::uint32_t byte = kBuffer + 4 * (c.x / 8 + 40 * c.y) + 3 - (c.x % 8) / 2;
        const std::uint8_t old = board.read8(byte);
        board.write8(byte, c.x % 2 == 0 ? static_cast<std::uint8_t>((old & 0x0F) | (c.level << 4))
                                        : static_cast<std::uint8_t>((old & 0xF0) | c.level));
        EXPECT_EQ(board.panel.pixel(c.x, c.y), c.level) << "(" << c.x << ", " << c.y << ")";
    }
    EXPECT_EQ(board.panel.pixel(1, 0), 9) << "its neighbour in the same byte stays";

    // The whole picture has one byte per pixel, row after row, so (x, y) is at y * kWidth + x.
    // Checking every case again here also shows that later writes left the earlier pixels alone.
    const std::vector<std::uint8_t> grey = board.panel.grey();
    ASSERT_EQ(grey.size(), kWidth * kHeight);
    for (const Case& c : cases) EXPECT_EQ(grey[c.y * kWidth + c.x], c.level);
    for (unsigned i = 0; i < 8; ++i) EXPECT_EQ(grey[7 * kWidth + 40 + i], levels[i]);
    expectClean();
}

TEST_F(LcdPanelTest, RowsFollowEachOtherFromTheTop) {
    fill(kBuffer, 0);
    // Each row has sixteen bands 20 pixels wide, and each row is one level on from the row above,
    // so a row shown one place too high or low cannot match. Pixel (45, 3) has level 2 + 3 = 5.
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) storePixel(kBuffer, x, y, static_cast<std::uint8_t>((x / 20 + y) % 16));
    showFrameAt(kBuffer);
    const std::vector<std::uint8_t> grey = board.panel.grey();
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x)
            ASSERT_EQ(grey[y * kWidth + x], (x / 20 + y) % 16) << "(" << x << ", " << y << ")";
    // The first column and row past the edge have no pixel, which is told apart from a pixel of
    // level 0.
    EXPECT_EQ(board.panel.pixel(kWidth, 0), std::nullopt);
    EXPECT_EQ(board.panel.pixel(0, kHeight), std::nullopt);
    expectClean();
}

TEST_F(LcdPanelTest, TheFrameAddressComesFromLcdsaddr1) {
    // The first two frames lie in the 4 MB bank 0x30 and the last two in bank 0x31, so both halves
    // of the address field matter. The 0x1230 gives an offset that is not round.
    const std::uint32_t buffers[] = {0x0C06C000, 0x0C200000, 0x0C400000 + 0x1230, 0x0C79A000};
    // All frames are filled before any is shown, so a panel that stayed at an earlier address
    // would show the wrong level.
    for (unsigned i = 0; i < std::size(buffers); ++i) fill(buffers[i], 0x11111111 * (i + 1));
    for (unsigned i = 0; i < std::size(buffers); ++i) {
        SCOPED_TRACE(hex32(buffers[i]));
        showFrameAt(buffers[i]);
        const std::vector<std::uint8_t> grey = board.panel.grey();
        EXPECT_EQ(grey.front(), i + 1);
        EXPECT_EQ(grey.back(), i + 1);
        EXPECT_EQ(std::count(grey.begin(), grey.end(), i + 1), static_cast<long>(kWidth * kHeight));
    }
    expectClean();
}

TEST_F(LcdPanelTest, DarkWithoutTheControllersClockOrEnvid) {
    fill(kBuffer, 0x12345678);
    struct Case {
        std::uint32_t clkcon, lcdcon1;
        std::string reason;
    };
    // With both the clock and ENVID off, the last case expects the clock to be given as the
    // reason.
    const Case cases[] = {
        {kAllGates, 0xD020, "the video output is off (LCDCON1 ENVID 0)"},
        {kAllGates & ~kLcdGate, 0xD021, "the LCD controller's clock is off (CLKCON bit 6)"},
        {kAllGates & ~kLcdGate, 0xD020, "the LCD controller's clock is off (CLKCON bit 6)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // The case before may have left the LCD gate closed, so the gates open before the
        // controller is programmed and close again only afterwards.
        board.bus.sfrWrite(kClkcon, kAllGates, 4);
        showFrameAt(kBuffer, c.lcdcon1);
        board.bus.sfrWrite(kClkcon, c.clkcon, 4);
        EXPECT_FALSE(board.panel.lit());
        EXPECT_EQ(board.panel.darkReason(), c.reason);
        const std::vector<std::uint8_t> grey = board.panel.grey();
        EXPECT_EQ(std::count(grey.begin(), grey.end(), LcdPanel::kBlack), static_cast<long>(kWidth * kHeight));
        EXPECT_EQ(board.panel.pixel(1, 0), LcdPanel::kBlack);
    }
    // Clock and output back on: the frame shows again, as the buffer kept it.
    board.bus.sfrWrite(kClkcon, kAllGates, 4);
    // The last case left ENVID at 0, so opening the gate is not enough and LCDCON1 has to be
    // written again. Level 2 at x 1 is the second nibble of 0x12345678.
    showFrameAt(kBuffer);
    EXPECT_TRUE(board.panel.lit());
    EXPECT_EQ(board.panel.pixel(1, 0), 2);
    expectClean();
}

TEST_F(LcdPanelTest, DarkWhenTheControllerScansAnotherSize) {
    fill(kBuffer, 0);
    // 160 / 4 - 1 is 39 and 120 - 1 is 119. The end address and line width below agree with this
    // size, at 80 bytes or 40 halfwords a line, so only the mismatch with the panel keeps it dark.
    lcdWrite(LcdController::LCDCON2, (39u << 10) | 119u);  // 160 x 120
    lcdWrite(LcdController::LCDSADDR1, 0x10000000 | (((kBuffer >> 22) & 0x3F) << 21) | ((kBuffer >> 1) & 0x1FFFFF));
    lcdWrite(LcdController::LCDSADDR2, ((kBuffer + 80 * 120) >> 1) & 0x1FFFFF);
    lcdWrite(LcdController::LCDSADDR3, 40);
    lcdWrite(LcdController::LCDCON1, 0xD021);
    // Scanning another size is a valid setting for the controller: it darkens the panel but is no
    // fault.
    expectClean();
    EXPECT_FALSE(board.panel.lit());
    EXPECT_EQ(board.panel.darkReason(), "the LCD controller scans 160 x 120 pixels, the panel has 320 x 240");
}

TEST_F(LcdPanelTest, ByteSwapShowsTheBytesInAddressOrder) {
    fill(kBuffer, 0);
    board.writeBytes(kBuffer, std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78});
    showFrameAt(kBuffer);
    // Bit 29 turns the byte swap on and the end address is kept. The four bytes read as the word
    // 0x78563412, which without the swap would show 7, 8, 5, 6, 3, 4, 1, 2.
    lcdWrite(LcdController::LCDSADDR2, (1u << 29) | (((kBuffer + kFrameBytes) >> 1) & 0x1FFFFF));
    const std::uint8_t levels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (unsigned x = 0; x < 8; ++x) EXPECT_EQ(board.panel.pixel(x, 0), levels[x]) << x;
    expectClean();
}

// The PNG as libpng reads it back: width, height, and 8-bit grey samples.
struct Png {
    png_uint_32 width = 0, height = 0, format = 0;
    std::vector<std::uint8_t> grey;
};

// Uses libpng's simplified API. A file that cannot be opened adds a failure and returns an empty
// picture, so callers must check the size of grey before indexing it.
Png readPng(const std::string& path) {
    Png png;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        ADD_FAILURE() << path << ": " << image.message;
        return png;
    }
    png.width = image.width;
    png.height = image.height;
    // Taken before the next line replaces it: this is the format found in the file, while the new
    // value asks libpng to convert to 8-bit grey.
    png.format = image.format;
    image.format = PNG_FORMAT_GRAY;
    // PNG_IMAGE_SIZE depends on image.format, so the buffer can be sized only after the format is
    // chosen.
    png.grey.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, png.grey.data(), 0, nullptr) == 0)
        ADD_FAILURE() << path << ": " << image.message;
    return png;
}

TEST_F(LcdPanelTest, SavePngWritesEachLevelAsItsGrey) {
    fill(kBuffer, 0);
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x) storePixel(kBuffer, x, y, static_cast<std::uint8_t>((x + 3 * y) % 16));
    showFrameAt(kBuffer);
    const std::string path = outputDir() + "/levels.png";
    board.panel.savePng(path);

    const Png png = readPng(path);
    EXPECT_EQ(png.width, kWidth);
    EXPECT_EQ(png.height, kHeight);
    EXPECT_EQ(png.format, static_cast<png_uint_32>(PNG_FORMAT_GRAY)) << "an 8-bit grey file";
    ASSERT_EQ(png.grey.size(), kWidth * kHeight);
    // Level 0 is white and level 15 black, in steps of 17. Pixel (2, 1) has level 5 and is saved
    // as 255 - 85 = 170.
    for (unsigned y = 0; y < kHeight; ++y)
        for (unsigned x = 0; x < kWidth; ++x)
            ASSERT_EQ(png.grey[y * kWidth + x], 255 - 17 * ((x + 3 * y) % 16)) << "(" << x << ", " << y << ")";

    // A dark panel is saved black.
    lcdWrite(LcdController::LCDCON1, 0xD020);
    // Saving to the same path must replace the first picture, or the count of zeros would fail.
    board.panel.savePng(path);
    const Png dark = readPng(path);
    ASSERT_EQ(dark.grey.size(), kWidth * kHeight);
    EXPECT_EQ(std::count(dark.grey.begin(), dark.grey.end(), 0), static_cast<long>(kWidth * kHeight));
    expectClean();
}

TEST_F(LcdPanelTest, SavePngNamesTheFileItCannotWrite) {
    const std::string path = outputDir() + "/no-such-folder/shot.png";
    try {
        board.panel.savePng(path);
        FAIL() << "no error";
    } catch (const InputError& e) {
        // Only the start of the message is compared, since what follows the last colon is left
        // open here.
        EXPECT_EQ(std::string(e.what()).rfind(path + ": cannot write the screenshot: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace vuzo
