/*
 * These tests program an LcdController as firmware would and check what it derives from its
 * registers: the frame's addresses, the pixel order, the line counter and the refresh rate. Most
 * start with setUpFirmwareMode, which leaves the output off, and then write LCDCON1 again with
 * ENVID set. That last write starts the scan and makes the controller check the settings as a
 * whole, so the other registers have to be in place first. The bench supplies simulated time,
 * clock gates and diagnostics, and tests move time forward with bench.advance before reading the
 * counter. Settings the model does not have are expected as one fault with an exact text.
 */
#include "chip/lcd_controller.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_chip.h"
#include "support/stable_until_check.h"

namespace vuzo {
namespace {

using testing::DeviceBench;
using L = LcdController;

// 320 x 240 pixels at 4 bits each: 76,800 half-bytes, or 38,400 bytes.
constexpr std::uint32_t kFrameBytes = 38400;
constexpr std::uint32_t kFirmwareLcdcon1 = 0xD020;  // CLKVAL 13, 4-bit single scan, ENVID 0
constexpr std::uint32_t kEnvid = 1;
constexpr std::uint32_t kAllGates = 0x7FF8;
constexpr std::uint32_t kLcdGate = 1u << 6;

// LCDSADDR1 and LCDSADDR2 for a 16-grey frame at `buffer`, as the firmware works them out.
constexpr std::uint32_t saddr1For(std::uint32_t buffer) {
    return 0x10000000 | (((buffer >> 22) & 0x3F) << 21) | ((buffer >> 1) & 0x1FFFFF);
}
// The frame's end in half-words, without bank bits: for 0x0C100000 it is 0x084B00, which is 0x4B00
// past the start. A frame that crosses its bank's end wraps here as well.
constexpr std::uint32_t saddr2For(std::uint32_t buffer) { return ((buffer + kFrameBytes) >> 1) & 0x1FFFFF; }

// The set-up lambdas in the tables reach the fixture through a LcdControllerTest reference. Test
// bodies belong to derived classes, and C++ does not let those use protected members through a
// base reference, so the members are public.
class LcdControllerTest : public ::testing::Test {
public:  // for the cases of a table to set the controller up
    std::uint32_t rd(std::uint32_t offset) {
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(lcd.read(offset, 4, value)) << lcd.registerName(offset);
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(lcd.write(offset, value, 4)); }
    // LINECNT sits in bits 31 to 22, above the fields that software writes.
    unsigned linecnt() { return rd(L::LCDCON1) >> 22; }

    // The registers lcd_init writes for a 320 x 240 frame at `buffer`, output still off.
    void setUpFirmwareMode(std::uint32_t buffer) {
        // The low ten bits are LINEVAL, 0xEF = 239 for 240 lines. The bits from 10 up hold HOZVAL,
        // 0x4F = 79 for 80 clocks of four pixels, which makes 320.
        wr(L::LCDCON2, 0x13CEF);
        wr(L::LCDCON3, 0);
        wr(L::LCDSADDR1, saddr1For(buffer));
        wr(L::LCDSADDR2, saddr2For(buffer));
        // A line of 80 half-words is 160 bytes, with no gap before the next line.
        wr(L::LCDSADDR3, 0x50);
        wr(L::LCDCON1, kFirmwareLcdcon1);
    }
    std::string reports() const {
        std::string text;
        for (const Report& r : bench.diag.reports()) text += r.text + "\n";
        return text;
    }

    // lcd is built from bench.context, so the bench has to be declared first.
    DeviceBench bench;
    LcdController lcd{bench.context};
};

TEST_F(LcdControllerTest, ResetValuesAndReadBackMaskedToImplementedBits) {
    struct Case {
        std::uint32_t offset;
        std::string_view name;
        std::uint32_t reset;
        std::uint32_t implemented;
    };
    const Case cases[] = {
        {L::LCDCON1, "LCDCON1", 0x0, 0x003FFFFE},  // written without ENVID; LINECNT reads 0 with LINEVAL 0
        {L::LCDCON2, "LCDCON2", 0x0, 0xFFFFFFFF},
        {L::LCDSADDR1, "LCDSADDR1", 0x0, 0x1FFFFFFF},
        {L::LCDSADDR2, "LCDSADDR2", 0x0, 0x3FFFFFFF},
        {L::LCDSADDR3, "LCDSADDR3", 0x0, 0x000FFFFF},
        {L::REDLUT, "REDLUT", 0x0, 0xFFFFFFFF},
        {L::GREENLUT, "GREENLUT", 0x0, 0xFFFFFFFF},
        {L::BLUELUT, "BLUELUT", 0x0, 0x0000FFFF},
        {L::DP1_2, "DP1_2", 0xA5A5, 0x0000FFFF},
        {L::DP4_7, "DP4_7", 0xBA5DA65, 0x0FFFFFFF},
        {L::DP3_5, "DP3_5", 0xA5A5F, 0x000FFFFF},
        {L::DP2_3, "DP2_3", 0xD6B, 0x00000FFF},
        {L::DP5_7, "DP5_7", 0xEB7B5ED, 0x0FFFFFFF},
        {L::DP3_4, "DP3_4", 0x7DBE, 0x0000FFFF},
        {L::DP4_5, "DP4_5", 0x7EBDF, 0x000FFFFF},
        {L::DP6_7, "DP6_7", 0x7FDFBFE, 0x0FFFFFFF},
        {L::LCDCON3, "LCDCON3", 0x0, 0x00000001},
        {L::DITHMODE, "DITHMODE", 0x0, 0x0007FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(lcd.registerName(c.offset), c.name);
        // Resetting for each register also gives the loop over the others a known state to compare
        // with.
        lcd.reset();
        EXPECT_EQ(rd(c.offset), c.reset);
        // Bit 0 is clear in all three patterns. For LCDCON1 that is ENVID, so the output stays off
        // and these arbitrary values are not checked as a display mode.
        for (const std::uint32_t pattern : {0xFFFFFFFEu, 0x5A5A5A5Au, 0xA5A5A5A4u}) {
            wr(c.offset, pattern);
            EXPECT_EQ(rd(c.offset), pattern & c.implemented) << std::hex << pattern;
        }
        // The other registers keep their reset values.
        for (const Case& other : cases) {
            if (other.offset == c.offset) continue;
            // The mask leaves LINECNT out of LCDCON1's comparison, since it may read other than 0
            // once LCDCON2 holds a pattern with a non-zero LINEVAL.
            EXPECT_EQ(rd(other.offset) & other.implemented, other.reset) << other.name;
        }
    }
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
}

TEST_F(LcdControllerTest, DecodesOnlyItsRegistersInWords) {
    std::uint32_t value = 0;
    EXPECT_FALSE(lcd.read(0x48, 4, value));
    // An offset inside a register is refused, as are accesses of two bytes or one at a valid
    // offset; only whole aligned words are decoded.
    EXPECT_FALSE(lcd.read(0x02, 4, value));
    EXPECT_FALSE(lcd.read(L::LCDCON1, 2, value));
    EXPECT_FALSE(lcd.write(L::LCDSADDR1, 0, 1));
    EXPECT_FALSE(lcd.write(0x100, 0, 4));
    EXPECT_EQ(lcd.registerName(0x48), "");
    EXPECT_EQ(lcd.registerName(0x06), "");
}

TEST_F(LcdControllerTest, TheFirmwareSettingsScanA320By240FrameFromTheBuffer) {
    // The buffers lie inside a bank, near its end and exactly at the start of the next one. Each
    // frame fits in its bank: 0x0C3F0000 ends at 0x0C3F9600, short of 0x0C400000.
    for (const std::uint32_t buffer : {0x0C06C000u, 0x0C3F0000u, 0x0C400000u, 0x0C7E0000u}) {
        SCOPED_TRACE(hex32(buffer));
        lcd.reset();
        setUpFirmwareMode(buffer);
        EXPECT_FALSE(lcd.frame()) << "no frame while ENVID is clear";
        wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
        const auto frame = lcd.frame();
        ASSERT_TRUE(frame) << reports();
        EXPECT_EQ(frame->bankBase, buffer & 0xFFC00000);
        EXPECT_EQ(frame->bankBase | frame->start, buffer);
        EXPECT_EQ(frame->end, buffer + kFrameBytes);
        EXPECT_EQ(frame->lineStride, 160u);
        EXPECT_EQ(frame->width, 320u);
        EXPECT_EQ(frame->height, 240u);
        EXPECT_FALSE(frame->byteSwap);
        EXPECT_FALSE(frame->invertedData);
        EXPECT_EQ(frame->address(0, 0), buffer);
        EXPECT_EQ(frame->address(1, 4), buffer + 164);
        EXPECT_EQ(frame->address(239, 156), buffer + kFrameBytes - 4);
    }
    EXPECT_EQ(lcd.colourMode(), L::ColourMode::Grey16);
    EXPECT_EQ(lcd.panelInterface(), L::PanelInterface::SingleScan4Bit);
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
}

TEST_F(LcdControllerTest, AFrameRunningPastItsBankContinuesAtTheBanksStart) {
    // LCDBANK is taken once: the DMA's counter covers A[21:0] only.
    const std::uint32_t buffer = 0x0C3FC000;
    setUpFirmwareMode(buffer);
    wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
    const auto frame = lcd.frame();
    ASSERT_TRUE(frame) << reports();
    EXPECT_EQ(frame->address(102, 0), 0x0C3FFFC0u);  // 0x3FC000 + 102 * 160
    EXPECT_EQ(frame->address(102, 60), 0x0C3FFFFCu);
    EXPECT_EQ(frame->address(102, 64), 0x0C000000u);  // not 0x0C400000
    EXPECT_EQ(frame->address(103, 0), 0x0C000060u);
    // 0x3FC000 + 0x9600 is 0x405600, and only the low 22 bits are kept, so the end lies below the
    // start.
    EXPECT_EQ(frame->end, 0x0C005600u);
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
}

TEST_F(LcdControllerTest, VirtualScreenByteSwapAndInvertedData) {
    // A 640-pixel-wide virtual screen: lines of 80 half-words shown, 80 skipped.
    const std::uint32_t buffer = 0x0C100000;
    setUpFirmwareMode(buffer);
    // The skipped half-words go in from bit 9 and the shown ones below: 80 + 80 half-words make a
    // stride of 320 bytes.
    wr(L::LCDSADDR3, (80u << 9) | 80u);
    // The end has to cover the skipped parts as well: 240 lines of 320 bytes are twice
    // kFrameBytes. An end for the shown bytes alone would count as a mismatch and raise a fault.
    wr(L::LCDSADDR2, (1u << 29) | (((buffer + 2 * kFrameBytes) >> 1) & 0x1FFFFF));  // BSWP
    wr(L::LCDCON1, kFirmwareLcdcon1 | 0x2 | kEnvid);                                  // INVVD
    const auto frame = lcd.frame();
    ASSERT_TRUE(frame) << reports();
    EXPECT_EQ(frame->lineStride, 320u);
    EXPECT_EQ(frame->address(2, 8), buffer + 648);
    EXPECT_TRUE(frame->byteSwap);
    EXPECT_TRUE(frame->invertedData);

    // Word 0x01234567 in memory is bytes 67 45 23 01: with BSWP the first
    // pixel is the high nibble of the first byte.
    L::Frame plain = *frame;
    plain.byteSwap = false;
    plain.invertedData = false;
    L::Frame swapped = plain;
    swapped.byteSwap = true;
    L::Frame inverted = plain;
    inverted.invertedData = true;
    const std::uint8_t plainLevels[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::uint8_t swappedLevels[8] = {6, 7, 4, 5, 2, 3, 0, 1};
    for (unsigned x = 0; x < 8; ++x) {
        EXPECT_EQ(plain.pixelOfWord(0x01234567, x), plainLevels[x]) << x;
        EXPECT_EQ(swapped.pixelOfWord(0x01234567, x), swappedLevels[x]) << x;
        // Inversion mirrors the 16 levels and leaves the pixel order alone: level 2 becomes 13.
        EXPECT_EQ(inverted.pixelOfWord(0x01234567, x), 15 - plainLevels[x]) << x;
    }
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
}

TEST_F(LcdControllerTest, OtherModesFaultWhenTheOutputIsEnabled) {
    const std::uint32_t buffer = 0x0C100000;
    struct Case {
        std::uint32_t lcdcon1;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> writes;
        std::string says;
    };
    const std::uint32_t saddr1 = saddr1For(buffer);
    // Each row changes just enough to leave one thing wrong. Where LCDBASEU moves by one
    // half-word, LCDBASEL moves with it, so the length still fits and only the alignment is
    // reported. The last row starts at 0x001FA000 and would end at 0x00203600, beyond the ROM's
    // 0x00200000.
    const Case cases[] = {
        {kFirmwareLcdcon1, {{L::LCDSADDR1, saddr1 & ~0x18000000u}}, "monochrome (MODESEL 00): not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR1, (saddr1 & ~0x18000000u) | 0x08000000u}},
         "4 grey levels (MODESEL 01): not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR1, saddr1 | 0x18000000u}}, "colour (MODESEL 11): not modelled"},
        {0xD000, {}, "a 4-bit dual-scan panel (DISMODE 00): not modelled"},
        {0xD040, {}, "an 8-bit single-scan panel (DISMODE 10): not modelled"},
        {0xD060, {}, "the reserved DISMODE 11: not modelled"},
        {kFirmwareLcdcon1, {{L::LCDCON3, 1}}, "self-refresh (LCDCON3 SELFREF): not modelled"},
        {0x1020, {}, "CLKVAL 1, below the manual's minimum of 2: not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR3, 0x51}},
         "PAGEWIDTH 81 for lines of 320 pixels (80 half-words): not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR1, saddr1 + 1}, {L::LCDSADDR2, saddr2For(buffer) + 1}},
         "lines that do not start on word boundaries (LCDBASEU 0x00080001, PAGEWIDTH + OFFSIZE 80 half-words): "
         "not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR3, (1u << 9) | 0x50}},
         "lines that do not start on word boundaries (LCDBASEU 0x00080000, PAGEWIDTH + OFFSIZE 81 half-words): "
         "not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR2, saddr2For(buffer) - 2}},
         "LCDBASEL 0x00084afe where a frame of 240 lines of 80 half-words from LCDBASEU 0x00080000 ends at "
         "0x00084b00: not modelled"},
        {kFirmwareLcdcon1, {{L::LCDSADDR1, saddr1For(0x08000000)}, {L::LCDSADDR2, saddr2For(0x08000000)}},
         "a frame at 0x08000000 that is not all in ROM or RAM"},
        {kFirmwareLcdcon1, {{L::LCDSADDR1, saddr1For(0x001FA000)}, {L::LCDSADDR2, saddr2For(0x001FA000)}},
         "a frame at 0x001fa000 that is not all in ROM or RAM"},  // runs past the 2 MB of ROM
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        lcd.reset();
        // The previous row left a fault in the log, which would spoil this row's count.
        bench.diag.clear();
        setUpFirmwareMode(buffer);
        wr(L::LCDCON1, c.lcdcon1);
        // These writes come after setUpFirmwareMode and replace some of its values, still with the
        // output off.
        for (const auto& [offset, value] : c.writes) wr(offset, value);
        EXPECT_FALSE(bench.diag.hasFaults()) << "nothing is checked while ENVID is clear\n" << reports();

        wr(L::LCDCON1, c.lcdcon1 | kEnvid);
        ASSERT_EQ(bench.diag.reports().size(), 1u) << reports();
        EXPECT_EQ(bench.diag.reports()[0].severity, Severity::Fault);
        EXPECT_EQ(bench.diag.reports()[0].text, "LCD video output on (ENVID) with " + c.says);
        // A wrong LCDBASEL is reported but does not take the frame away, since the start and
        // stride still give every address. The test that moves a running frame relies on this.
        if (c.says.find("LCDBASEL") == std::string::npos) {
            EXPECT_FALSE(lcd.frame()) << "no frame from settings the model does not have";
            EXPECT_EQ(lcd.unmodelledSetting(), c.says);
        }
        // Further writes that leave the problem as it is do not repeat it.
        wr(L::LCDCON1, c.lcdcon1 | kEnvid);
        wr(L::DITHMODE, 0x12210);
        EXPECT_EQ(bench.diag.reports().size(), 1u) << reports();
    }
}

TEST_F(LcdControllerTest, AFrameMovedWhileOnIsCheckedWhenItsEndIsWritten) {
    setUpFirmwareMode(0x0C100000);
    wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
    // Start and end are separate registers, so a running frame cannot be moved in one write. The
    // mismatch in between is tolerated until LCDSADDR2 is written, so the start has to go first.
    wr(L::LCDSADDR1, saddr1For(0x0C200000));  // LCDBASEL still ends the old frame
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
    ASSERT_TRUE(lcd.frame());
    EXPECT_EQ(lcd.frame()->address(0, 0), 0x0C200000u);
    wr(L::LCDSADDR2, saddr2For(0x0C200000));
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
    // The start is now at the new place, so writing the old end leaves a real mismatch, and this
    // time it is a fault.
    wr(L::LCDSADDR2, saddr2For(0x0C100000));
    EXPECT_TRUE(bench.diag.hasFaults());
}

TEST_F(LcdControllerTest, LinecntCountsDownOverEachFrame) {
    // 64 MHz, CLKVAL 13: a line is 80 VCLKs of 26 MCLK plus WLH 4 and WDLY 4 = 2,088 MCLK.
    const Picos line = cyclesToPicos(2088, 64'000'000);
    setUpFirmwareMode(0x0C100000);
    // The rate comes from the settings and the clock alone, so it is known before ENVID is set:
    // 64,000,000 / 501,120, about 127.7 frames a second.
    EXPECT_NEAR(lcd.framesPerSecond(), 64e6 / (2088.0 * 240), 1e-9);
    wr(L::LCDCON1, 0xFFC00000 | kFirmwareLcdcon1 | kEnvid);  // LINECNT is read-only
    EXPECT_EQ(rd(L::LCDCON1) & 0x3FFFFF, kFirmwareLcdcon1 | kEnvid);
    // The count starts at LINEVAL, not at the ones just written to its bits.
    EXPECT_EQ(linecnt(), 239u);
    bench.advance(line - 1000);
    EXPECT_EQ(linecnt(), 239u);
    bench.advance(1000);
    EXPECT_EQ(linecnt(), 238u);
    // The count stood at 238 at the start of a line, so this many lines bring it to 0, the last
    // line of the frame.
    bench.advance(238 * line);
    EXPECT_EQ(linecnt(), 0u);
    bench.advance(line);
    EXPECT_EQ(linecnt(), 239u) << "the next frame";

    // The count holds while the block is not clocked.
    bench.advance(10 * line);
    EXPECT_EQ(linecnt(), 229u);
    bench.clocks.set(64'000'000, kAllGates & ~kLcdGate);
    bench.advance(100 * line);
    EXPECT_EQ(linecnt(), 229u);
    // Counting resumes from the held 229, as if the 100 lines without a clock had not passed.
    bench.clocks.set(64'000'000, kAllGates);
    bench.advance(line);
    EXPECT_EQ(linecnt(), 228u);

    // At half the MCLK a line takes twice as long.
    bench.clocks.set(32'000'000, kAllGates);
    EXPECT_NEAR(lcd.framesPerSecond(), 32e6 / (2088.0 * 240), 1e-9);
    bench.advance(2 * line - 1000);
    EXPECT_EQ(linecnt(), 228u);
    bench.advance(1000);
    EXPECT_EQ(linecnt(), 227u);

    // Clearing ENVID holds the count; setting it starts a frame at the top.
    wr(L::LCDCON1, kFirmwareLcdcon1);
    bench.advance(50 * line);
    EXPECT_EQ(linecnt(), 227u);
    wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
    // Turning the output on goes back to LINEVAL; the held 227 is not resumed.
    EXPECT_EQ(linecnt(), 239u);
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
}

TEST_F(LcdControllerTest, TheLineTimeFollowsTheTimingFields) {
    struct Case {
        std::uint32_t lcdcon1, lcdcon2;
        std::uint64_t lineCycles;  // CLKVAL * 2 * (HOZVAL + 1) + WLH + WDLY + LINEBLANK
    };
    // The WLH and WDLY fields count in steps of four cycles from 4: a field of 3 gives 16 and one
    // of 2 gives 12. The three lines last 2,088, 2,108 and 428 cycles.
    const Case cases[] = {
        {0xD020, 0x13CEF, 26 * 80 + 4 + 4},
        {0xD020 | (3u << 10) | (2u << 8), 0x13CEF, 26 * 80 + 16 + 12},
        {0x2020, 0x13CEF | (100u << 21), 4 * 80 + 4 + 4 + 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineCycles);
        lcd.reset();
        setUpFirmwareMode(0x0C100000);
        wr(L::LCDCON2, c.lcdcon2);
        wr(L::LCDCON1, c.lcdcon1);
        EXPECT_NEAR(lcd.framesPerSecond(), 64e6 / (static_cast<double>(c.lineCycles) * 240), 1e-9);
        wr(L::LCDCON1, c.lcdcon1 | kEnvid);
        bench.advance(cyclesToPicos(3 * c.lineCycles, 64'000'000));
        // Three whole lines down from 239. A line length that is too long by even one cycle would
        // still read 237.
        EXPECT_EQ(linecnt(), 236u);
    }
    // CLKVAL 1 is written with ENVID clear, so no fault is raised and the rate alone shows that
    // the setting is refused.
    wr(L::LCDCON1, 0x1020);
    EXPECT_EQ(lcd.framesPerSecond(), 0.0) << "CLKVAL below 2 gives no frame rate";
}

TEST_F(LcdControllerTest, NoFrameWhileTheBlockIsNotClocked) {
    setUpFirmwareMode(0x0C100000);
    wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
    EXPECT_TRUE(lcd.frame());
    // Stopping the clock hides the frame without a report; only register accesses are worth one.
    bench.clocks.set(64'000'000, kAllGates & ~kLcdGate);
    EXPECT_FALSE(lcd.clockEnabled());
    EXPECT_FALSE(lcd.frame());
    EXPECT_FALSE(bench.diag.hasFaults());

    // Register use without the clock is worth a warning, once.
    rd(L::LCDCON1);
    wr(L::LCDCON2, 0x13CEF);
    ASSERT_EQ(bench.diag.reports().size(), 1u) << reports();
    EXPECT_EQ(bench.diag.reports()[0].severity, Severity::Warning);
    EXPECT_EQ(bench.diag.reports()[0].text, "LCD controller registers used while CLKCON's LCD clock is off");

    bench.clocks.set(64'000'000, kAllGates);
    // The registers kept their values while the clock was off, so the frame returns without being
    // set up again.
    EXPECT_TRUE(lcd.frame());
}

TEST_F(LcdControllerTest, EachRegisterSaysHowLongItsValueStays) {
    const Picos line = cyclesToPicos(2088, 64'000'000);
    struct Case {
        const char* what;
        std::function<void(LcdControllerTest&)> setUp;
        Picos lcdcon1;  // the answer, relative to the set-up's end
    };
    const Case cases[] = {
        {"after reset", [](LcdControllerTest&) {}, kNever},
        {"output off", [](LcdControllerTest& t) { t.setUpFirmwareMode(0x0C100000); }, kNever},
        {"scanning, at a line's start",
         [](LcdControllerTest& t) {
             t.setUpFirmwareMode(0x0C100000);
             t.wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
         },
         line},
        {"scanning, part way into the last line",
         [line](LcdControllerTest& t) {
             t.setUpFirmwareMode(0x0C100000);
             t.wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
             // Stops 5,000 ps before the frame ends, while LINECNT is 0. The next change is the
             // jump back to 239, not a step down.
             t.bench.advance(240 * line - 5000);
         },
         5000},
        {"scanning at half the MCLK",
         [](LcdControllerTest& t) {
             t.setUpFirmwareMode(0x0C100000);
             t.wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
             // The clock is halved before any of the first line has passed, so the whole line
             // takes twice as long.
             t.bench.clocks.set(32'000'000, kAllGates);
         },
         2 * line},
        {"scanning one line a frame",
         [](LcdControllerTest& t) {
             t.setUpFirmwareMode(0x0C100000);
             t.wr(L::LCDCON2, 0x13C00);  // LINEVAL 0
             // With one line a frame, the end has to be 80 half-words after the start. This takes
             // the full frame's 19,200 half-words off again and adds 80; otherwise setting ENVID
             // would raise a fault and fail the check at the end.
             t.wr(L::LCDSADDR2, saddr2For(0x0C100000) - 38400 / 2 + 80);
             t.wr(L::LCDCON1, kFirmwareLcdcon1 | kEnvid);
         },
         kNever},
    };
    for (const Case& c : cases) {
        for (std::uint32_t reg : {L::LCDCON1, L::LCDCON2, L::LCDSADDR1, L::DITHMODE}) {
            // Time, clock and controller are put back for every register, so neither an earlier
            // check nor the half-speed row carries over into this one.
            bench.scheduler.reset();
            bench.clocks.hz = 64'000'000;
            bench.clocks.clkcon = kAllGates;
            lcd.reset();
            c.setUp(*this);
            // Taken after the set-up, because a set-up may itself advance time.
            const Picos end = bench.scheduler.now();
            // Only LCDCON1 holds a field that changes by itself, so the other registers expect
            // kNever in every row. kNever is a marker and must not have the set-up's end added to
            // it.
            const Picos expected = reg == L::LCDCON1 && c.lcdcon1 != kNever ? end + c.lcdcon1 : kNever;
            testing::checkStableUntil(bench, lcd, reg, expected, std::string(c.what) + ", " + std::string(lcd.registerName(reg)));
        }
    }
    EXPECT_FALSE(bench.diag.hasFaults()) << reports();
    bench.clocks.set(64'000'000, kAllGates & ~kLcdGate);
    // With the clock on, LCDCON2 answered kNever; now 0 means the value must not be taken as
    // lasting, as a skipped read would lose the warning.
    EXPECT_EQ(lcd.stableUntil(L::LCDCON2, 4), 0) << "the first read with the clock off warns";
}

}  // namespace
}  // namespace vuzo
