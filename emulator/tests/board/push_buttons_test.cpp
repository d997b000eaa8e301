// The push buttons on PG6 and PG7 through the real I/O ports: the levels
// PDATG shows, and the EINT6/EINT7 pending bits and the EINT4567 request once
// the firmware's pbs_init settings are written.
#include "board/push_buttons.h"

#include <gtest/gtest.h>

#include "chip/gpio.h"
#include "support/fake_chip.h"

namespace vuzo::testing {
namespace {

using Button = PushButtons::Button;

constexpr std::uint32_t kLeftBit = 1u << 6, kRightBit = 1u << 7;
constexpr std::uint32_t kLeftPending = 0x4, kRightPending = 0x8;  // EINT6, EINT7 in EXTINTPND

class PushButtonsTest : public ::testing::Test {
protected:
    std::uint32_t rd(std::uint32_t offset) {
        std::uint32_t value = 0;
        EXPECT_TRUE(gpio.read(offset, 4, value));
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(gpio.write(offset, value, 4)); }

    // pbs_init and pbs_open, register by register.
    void firmwareTakesThePins() {
        wr(Gpio::PCONG, rd(Gpio::PCONG) | 0xF000);                          // PG6, PG7: EINT6, EINT7
        wr(Gpio::PUPG, rd(Gpio::PUPG) & ~0xC0u);                            // their pull-ups on
        wr(Gpio::EXTINT, (rd(Gpio::EXTINT) & 0x00FFFFFF) | 0x22000000);     // falling edges
        wr(Gpio::EXTINTPND, kLeftPending | kRightPending);
    }
    bool eint4567() const { return bench.irq.level(IrqSource::EINT4567); }

    DeviceBench bench;
    Gpio gpio{bench.context};
    PushButtons buttons{gpio};
};

TEST_F(PushButtonsTest, APressedButtonPullsOnlyItsOwnPinLow) {
    firmwareTakesThePins();
    struct Case {
        Button button;
        std::uint32_t bit, other;
    };
    for (const Case c : {Case{Button::Left, kLeftBit, kRightBit}, Case{Button::Right, kRightBit, kLeftBit}}) {
        SCOPED_TRACE(c.bit);
        EXPECT_EQ(rd(Gpio::PDATG) & (kLeftBit | kRightBit), kLeftBit | kRightBit);
        buttons.setPressed(c.button, true);
        EXPECT_TRUE(buttons.pressed(c.button));
        EXPECT_EQ(rd(Gpio::PDATG) & c.bit, 0u);
        EXPECT_EQ(rd(Gpio::PDATG) & c.other, c.other);
        buttons.setPressed(c.button, false);
        EXPECT_EQ(rd(Gpio::PDATG) & c.bit, c.bit);
    }
}

TEST_F(PushButtonsTest, APressSetsItsPendingBitAndRequestsEint4567UntilCleared) {
    firmwareTakesThePins();
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0u);
    EXPECT_FALSE(eint4567());

    buttons.setPressed(Button::Left, true);
    EXPECT_EQ(rd(Gpio::EXTINTPND), kLeftPending);
    EXPECT_TRUE(eint4567());
    buttons.setPressed(Button::Left, false);  // a rising edge: nothing new
    EXPECT_EQ(rd(Gpio::EXTINTPND), kLeftPending);
    wr(Gpio::EXTINTPND, kLeftPending);  // the handler's acknowledgement
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0u);
    EXPECT_FALSE(eint4567());

    buttons.setPressed(Button::Right, true);
    buttons.setPressed(Button::Left, true);
    EXPECT_EQ(rd(Gpio::EXTINTPND), kLeftPending | kRightPending);
    wr(Gpio::EXTINTPND, kRightPending);
    EXPECT_EQ(rd(Gpio::EXTINTPND), kLeftPending);
    EXPECT_TRUE(eint4567()) << "EINT6 is still pending";
    wr(Gpio::EXTINTPND, kLeftPending);
    EXPECT_FALSE(eint4567());
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT1), 0) << "the buttons are not the keypad";
}

TEST_F(PushButtonsTest, BeforeTheFirmwareTakesThePinsAPressOnlyShowsInPdatg) {
    buttons.setPressed(Button::Left, true);
    EXPECT_EQ(rd(Gpio::PDATG) & kLeftBit, 0u) << "an input pin shows the level too";
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0u);

    // Held while pbs_init runs: entering the EINT function low is no edge.
    firmwareTakesThePins();
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0u);
    EXPECT_FALSE(eint4567());
    buttons.setPressed(Button::Left, false);
    buttons.setPressed(Button::Left, true);
    EXPECT_EQ(rd(Gpio::EXTINTPND), kLeftPending);
}

TEST_F(PushButtonsTest, PressingAPressedButtonAgainChangesNothing) {
    firmwareTakesThePins();
    buttons.setPressed(Button::Right, true);
    wr(Gpio::EXTINTPND, kRightPending);
    buttons.setPressed(Button::Right, true);
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0u);
    EXPECT_EQ(rd(Gpio::PDATG) & kRightBit, 0u);
}

}  // namespace
}  // namespace vuzo::testing
