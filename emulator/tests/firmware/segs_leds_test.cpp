// The indicators: the seven-segment digit as the latch and its history show
// it, and the two LEDs as their pins show them.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// Calls the digit and LED functions by name and checks them from both sides: the registers and
// status calls as software sees them, and the latch, its history and the LED state as the board
// shows them. One fixture serves both groups, and its aliases Segs and Leds only separate the test
// names. No test here boots to the main loop, so those that need initialised ports call the init
// function themselves.
constexpr std::uint32_t CLKCON = 0x01D80004, PCONB = 0x01D20008, PDATB = 0x01D2000C;

class Indicators : public FirmwareTest {
protected:
    // Register access from the host, without running firmware code, so a test can set up a port
    // state that the firmware never made.
    std::uint32_t reg(std::uint32_t address) { return board().bus.sfrRead(address, 4); }
    void setReg(std::uint32_t address, std::uint32_t value) { board().bus.sfrWrite(address, value, 4); }
};

using Segs = Indicators;

TEST_F(Segs, InitClocksThePortsTakesNgcs1AndDarkensTheDigit) {
    // Bit 0x40 is clear in the three values, so init has to set it and keep the rest: 0x10F must
    // become 0x14F.
    for (std::uint32_t pconb : {0x000u, 0x14Fu & ~0x40u, 0x7BFu}) {
        setReg(PCONB, pconb);
        // 0x8 lies outside the 0x480 that init adds; reading 0x488 afterwards shows that the old
        // bits were kept.
        setReg(CLKCON, 0x8);
        // The size before the call lets the test demand exactly one latch write, which the latch's
        // final value alone could not show.
        const std::size_t writes = board().segs.history().size();
        call("segs_init");
        EXPECT_EQ(reg(PCONB), pconb | 0x40) << "PCONB was " << hex32(pconb);
        EXPECT_EQ(reg(CLKCON), 0x8u | 0x480u);
        ASSERT_EQ(board().segs.history().size(), writes + 1);
        EXPECT_EQ(board().segs.latch(), 0xFF);
        EXPECT_EQ(call("segs_status"), 0xFFu);
    }
}

TEST_F(Segs, EachDigitHasItsPattern) {
    struct Digit { std::uint8_t latch; char shows; };
    // The latch column pins the byte the firmware writes, the other column the character the board
    // makes of it.
    const Digit digits[16] = {{0x12, '0'}, {0x9F, '1'}, {0x31, '2'}, {0x15, '3'}, {0x9C, '4'}, {0x54, '5'},
                              {0x50, '6'}, {0x1F, '7'}, {0x10, '8'}, {0x1C, '9'}, {0x18, 'A'}, {0xD0, 'b'},
                              {0x72, 'C'}, {0x91, 'd'}, {0x70, 'E'}, {0x78, 'F'}};
    call("segs_init");
    for (std::uint32_t n = 0; n < 16; ++n) {
        const std::size_t writes = board().segs.history().size();
        call("segs_putchar", {n});
        ASSERT_EQ(board().segs.history().size(), writes + 1) << "one latch write for digit " << n;
        EXPECT_EQ(board().segs.latch(), digits[n].latch) << "digit " << n;
        EXPECT_EQ(board().segs.character(), digits[n].shows) << "digit " << n;
        EXPECT_FALSE(board().segs.decimalPoint());
        EXPECT_EQ(call("segs_status"), n);
    }
}

TEST_F(Segs, AnythingButADigitDarkensIt) {
    call("segs_init");
    for (std::uint32_t n : {16u, 17u, 100u, 254u, 255u}) {
        // A lit 5 before each value makes the darkening a real change of both latch and status.
        call("segs_putchar", {5});
        call("segs_putchar", {n});
        EXPECT_EQ(board().segs.latch(), 0xFF) << n;
        EXPECT_EQ(board().segs.character(), ' ');
        EXPECT_EQ(call("segs_status"), 0xFFu);
    }
    call("segs_putchar", {0xA});
    call("segs_off");
    EXPECT_EQ(board().segs.character(), ' ');
    EXPECT_EQ(call("segs_status"), 0xFFu);
}

using Leds = Indicators;

TEST_F(Leds, InitMakesBothPinsOutputsAndPutsTheLedsOut) {
    // 0x7FF starts with both LED pin bits set and must end as 0x1FF; the other two have them clear
    // already and must stay as they are.
    for (std::uint32_t pconb : {0x7FFu, 0x14Fu, 0x000u}) {
        setReg(PCONB, pconb);
        setReg(PDATB, 0x000);  // both pins low: lit once they are outputs
        setReg(CLKCON, 0x8);
        call("leds_init");
        EXPECT_EQ(reg(PCONB), pconb & ~0x600u) << "PCONB was " << hex32(pconb);
        EXPECT_EQ(reg(CLKCON), 0x8u | 0x480u);
        EXPECT_EQ(reg(PDATB) & 0x600, 0x600u);
        EXPECT_EQ(board().leds.state(), (LedState{false, false}));
        EXPECT_EQ(call("led_status", {3}), 0u);
    }
}

TEST_F(Leds, SwitchingFollowsTheMaskAndTheStatusTellsTheState) {
    call("leds_init");
    struct Step { const char* op; std::uint32_t mask; bool left, right; };
    // The rows are one sequence, each starting from the state the row before left, so they cannot
    // be reordered. After both LEDs are lit, led_off 1 leaves the right one, and led_toggle 3 then
    // swaps them. The last two rows must change nothing.
    const Step steps[] = {
        {"led_on", 1, true, false},  {"led_on", 2, true, true},      {"led_off", 1, false, true},
        {"led_toggle", 3, true, false}, {"led_toggle", 3, false, true}, {"led_toggle", 2, false, false},
        {"led_on", 3, true, true},   {"led_off", 3, false, false},   {"led_toggle", 1, true, false},
        {"led_toggle", 1, false, false}, {"led_off", 2, false, false}, {"led_on", 0, false, false},
    };
    for (const Step& s : steps) {
        call(s.op, {s.mask});
        const std::string what = std::string(s.op) + "(" + std::to_string(s.mask) + ")";
        EXPECT_EQ(board().leds.state(), (LedState{s.left, s.right})) << what;
        EXPECT_EQ(call("led_status", {1}), s.left ? 1u : 0u) << what;
        EXPECT_EQ(call("led_status", {2}), s.right ? 1u : 0u) << what;
        EXPECT_EQ(call("led_status", {3}), (s.left ? 1u : 0u) | (s.right ? 2u : 0u)) << what << ": both, unshifted";
        // A lit LED has its pin low: with only the left one lit, 0x200 is clear and the masked
        // value is 0x400.
        EXPECT_EQ(reg(PDATB) & 0x600, (s.left ? 0u : 0x200u) | (s.right ? 0u : 0x400u)) << what;
    }
}

TEST_F(Leds, OnlyTheLedBitsOfPortBChange) {
    call("leds_init");
    setReg(PCONB, 0x000);  // every pin an output, so PDATB reads back the levels it drives
    // None, all and two complementary halves of the nine other bits, so each bit is tried both low
    // and high.
    for (std::uint32_t others : {0x000u, 0x1FFu, 0x0A5u, 0x15Au}) {
        setReg(PDATB, others | 0x600);
        for (const char* op : {"led_on", "led_toggle", "led_toggle", "led_off"})
            for (std::uint32_t mask : {1u, 2u, 3u}) {
                call(op, {mask});
                // The two masks together keep bits 0 to 8; the LED bits may take any value here.
                EXPECT_EQ(reg(PDATB) & ~0x600u & 0x7FF, others) << op << "(" << mask << ")";
            }
    }
}

TEST_F(Leds, StatusNeedsNoInit) {
    EXPECT_EQ(call("led_status", {1}), 0u);
    EXPECT_EQ(call("led_status", {2}), 0u);
    EXPECT_EQ(call("led_status", {3}), 0u);
}

}  // namespace
}  // namespace vuzo::testing
