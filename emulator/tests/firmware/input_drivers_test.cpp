// The keypad and push-button drivers, called directly while the test works
// the board's keys and buttons: scans, debounce, hold times, time-outs, and
// the opening and closing of their interrupts.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// Both lie outside the key codes 0x0 to 0xF and differ from the button masks, so a result can't be
// mistaken for a key or button.
constexpr std::uint32_t kFailure = 0xFF, kTimeout = 0xFE;
// One bit for each button, so that a call can ask for both with an OR.
constexpr std::uint32_t kPbLeft = 0x40, kPbRight = 0x80;
constexpr std::uint32_t kScratch = 0x0C700000;  // a uint16 for the hold times
constexpr std::uint32_t kParking = 0x0C700100;
constexpr std::uint32_t pISR_KEYPAD = 0x0C7FFF80, pISR_PB = 0x0C7FFF74, INTMSK = 0x01E0000C;

// The chip brought up and the driver initialised, without main: presses go
// to the driver under test, not to an installed handler.
class InputDriver : public FirmwareTest {
protected:
    // The order matters: the chip first, then the driver, and the parking loop last, because each
    // call moves the program counter. Later runFor calls then spin in that loop while the inputs
    // change.
    void init(const char* driverInit) {
        call("sys_init");
        call(driverInit);
        // Between calls the CPU waits in a loop of the test's own, not in main.
        board().write32(kParking, 0xEAFFFFFE);  // b .
        board().cpu.setPc(kParking);
    }
    // Turns a delay into the absolute time that hold expects. Presses are scheduled before the
    // driver is called, since the call blocks the test, and they happen while the driver runs.
    Picos in(Picos dt) const { return board_->now() + dt; }
    // Calls `function` and says how long it took and what it returned.
    std::pair<std::uint32_t, Picos> timedCall(const std::string& function, std::initializer_list<std::uint32_t> args = {}) {
        // Emulated time, so the measured durations don't depend on the host's speed.
        const Picos start = board().now();
        const std::uint32_t result = call(function, args, seconds(30));
        return {result, board().now() - start};
    }
    // The driver stores 16 bits, which sit in the low half of this little-endian word. The upper
    // half belongs to no result and is masked off.
    std::uint16_t heldMs() { return static_cast<std::uint16_t>(board().read32(kScratch) & 0xFFFF); }
    // The 5 ms of bounce is shorter than the 10 ms the tests let pass after a press or release.
    void setBounce() { board().inputs.setBounceAll(Bounce{milliseconds(5), 99}); }
};

// Every test runs twice, with clean contacts and with bouncing ones, and the parameter also widens
// the tolerance on hold times.
class Keypad : public InputDriver, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        InputDriver::SetUp();
        init("keypad_init");
        if (GetParam()) setBounce();
    }
};

TEST_P(Keypad, ScanFindsTheLowestCodeOfTheKeysDown) {
    struct Case {
        std::vector<Input> down;
        std::uint32_t code;
    };
    const Case cases[] = {
        {{}, kFailure},
        {{Input::Key0}, 0x0}, {{Input::Key6}, 0x6}, {{Input::KeyB}, 0xB}, {{Input::KeyF}, 0xF},
        {{Input::KeyD, Input::Key9}, 0x9},   // different rows: the upper row's key
        {{Input::Key7, Input::Key5}, 0x5},   // one row: the higher data bit
        {{Input::KeyF, Input::KeyC, Input::Key3}, 0x3},
    };
    for (const Case& c : cases) {
        for (Input i : c.down) board().inputs.press(i);
        runFor(milliseconds(10));  // past any bounce
        EXPECT_EQ(call("keypad_scan"), c.code) << c.down.size() << " keys down";
        for (Input i : c.down) board().inputs.release(i);
        // Releases bounce too, and a key still settling would leak into the next case's scan.
        runFor(milliseconds(10));
    }
}

TEST_P(Keypad, GetchartimeWaitsForTheReleaseAndMeasuresTheHold) {
    board().inputs.hold(Input::Key7, in(milliseconds(20)), milliseconds(250));
    const auto [code, took] = timedCall("keypad_getchartime", {kScratch});
    EXPECT_EQ(code, 0x7u);
    // Bouncing contacts blur the edges of the hold by up to 5 ms, so they get 6 ms of tolerance
    // instead of 1.
    EXPECT_NEAR(heldMs(), 250, GetParam() ? 6 : 1);
    // Returned after the release and the 100 ms key-up delay.
    EXPECT_NEAR(toSeconds(took), 0.020 + 0.250 + 0.100, 0.008);
}

// The press lasts from 5 to 20 ms, but the 30 ms key-down delay ends at about 35 ms, when the key
// is already up. The failure still costs the 100 ms key-up delay, so the call takes at least about
// 135 ms.
TEST_P(Keypad, APressShorterThanTheKeyDownDelayFailsAfterTheKeyUpDelay) {
    board().inputs.hold(Input::Key2, in(milliseconds(5)), milliseconds(15));
    const auto [code, took] = timedCall("keypad_getchartime", {kScratch});
    EXPECT_EQ(code, kFailure);
    EXPECT_GE(toSeconds(took), 0.005 + 0.030 + 0.100 - 0.002);
}

// A hold too long to measure is still a valid key press: the code comes back as usual, and 8000 ms
// reads as the ceiling 6553 instead of wrapping to a small number.
TEST_P(Keypad, HoldBeyondTheStopwatchReads6553) {
    board().inputs.hold(Input::Key1, in(milliseconds(1)), seconds(8));
    EXPECT_EQ(call("keypad_getchartime", {kScratch}, seconds(20)), 0x1u);
    EXPECT_EQ(heldMs(), 6553);
}

// The budget is in seconds and covers the press and the release together. The steps share one
// board, so Key4 must be released and settled before the part that expects no key.
TEST_P(Keypad, TimeoutGetcharGivesUpOnAMissingPressOrAMissingRelease) {
    board().inputs.press(Input::Key4);
    runFor(milliseconds(10));
    const auto [zero, atOnce] = timedCall("keypad_timeout_getchar", {0});
    EXPECT_EQ(zero, kTimeout) << "a zero budget, even with a key down";
    EXPECT_LT(atOnce, microseconds(50));

    // Held past the budget: a time-out while the key is still down, without the key-up delay.
    const auto [held, took] = timedCall("keypad_timeout_getchar", {1});
    EXPECT_EQ(held, kTimeout);
    EXPECT_TRUE(board().inputs.isDown(Input::Key4));
    board().inputs.release(Input::Key4);
    runFor(milliseconds(10));

    // Nothing pressed: a time-out after about the budget.
    const auto [none, waited] = timedCall("keypad_timeout_getchar", {1});
    EXPECT_EQ(none, kTimeout);
    EXPECT_GT(toSeconds(waited), 0.9);

    // A press and release inside the budget give the key.
    board().inputs.hold(Input::KeyE, in(milliseconds(100)), milliseconds(100));
    // The key is up at 200 ms, and even with the 100 ms key-up delay the call ends well inside the
    // 2 s budget.
    EXPECT_EQ(call("keypad_timeout_getchar", {2}), 0xEu);
}

// Key3 is down from 10 to 110 ms and must be ignored; accepting it would end the call near 40 ms.
// Key9 goes down at 400 ms and the call returns after the 30 ms key-down delay, well before its
// release at 700 ms.
TEST_P(Keypad, WaitKeydownWaitsOutOtherKeysAndReturnsWhileItsKeyIsDown) {
    board().inputs.hold(Input::Key3, in(milliseconds(10)), milliseconds(100));
    board().inputs.hold(Input::Key9, in(milliseconds(400)), milliseconds(300));
    const auto [unused, took] = timedCall("keypad_wait_keydown", {0x9});
    (void)unused;
    EXPECT_TRUE(board().inputs.isDown(Input::Key9));
    EXPECT_NEAR(toSeconds(took), 0.400 + 0.030, 0.008);
}

TEST_P(Keypad, OpenInstallsAndUnmasksCloseRestoresTheDefaultHandler) {
    // The snapshot covers 0x88 bytes from 0x0C7FFF00, which includes the keypad's word at offset
    // 0x80. Comparing it whole after the close also shows that no other handler was touched.
    const std::vector<std::uint8_t> table = board().readBytes(0x0C7FFF00, 0x88);
    call("keypad_open", {addressOf("timer3_stop")});  // any function: only its address matters here
    EXPECT_EQ(board().read32(pISR_KEYPAD), addressOf("timer3_stop"));
    // A set bit masks its source. Bit 24 is the keypad and bit 26 the global mask, so both must be
    // clear for a key to interrupt.
    EXPECT_EQ(board().bus.sfrRead(INTMSK, 4) & 0x05000000u, 0u);
    call("keypad_close");
    EXPECT_EQ(board().readBytes(0x0C7FFF00, 0x88), table) << "every word as before, pISR_KEYPAD its default";
    EXPECT_EQ(board().read32(pISR_KEYPAD), addressOf("isr_KEYPAD_dummy"));
    EXPECT_EQ(board().bus.sfrRead(INTMSK, 4) & 0x05000000u, 0x01000000u) << "the source masked, GLOBAL still open";
}

INSTANTIATE_TEST_SUITE_P(Contacts, Keypad, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bouncing" : "Clean"; });

// The same two runs as for the keypad, with the push-button driver initialised instead.
class PushButtons : public InputDriver, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        InputDriver::SetUp();
        init("pbs_init");
        if (GetParam()) setBounce();
    }
};

TEST_P(PushButtons, ScanAndStatusSeeWhichButtonsAreDown) {
    struct Case {
        bool left, right;
        std::uint32_t scan, leftStatus, bothStatus;
    };
    // pb_status answers 1 only if every button in its mask is down, so the left button alone gives
    // 1 for its own mask and 0 for both. pb_scan reports a single button and prefers the left.
    const Case cases[] = {
        {false, false, kFailure, 0, 0}, {true, false, kPbLeft, 1, 0},
        {false, true, kPbRight, 0, 0},  {true, true, kPbLeft, 1, 1},  // both down: the left one
    };
    for (const Case& c : cases) {
        if (c.left) board().inputs.press(Input::LeftButton);
        if (c.right) board().inputs.press(Input::RightButton);
        runFor(milliseconds(10));
        EXPECT_EQ(call("pb_scan"), c.scan);
        EXPECT_EQ(call("pb_status", {kPbLeft}), c.leftStatus);
        EXPECT_EQ(call("pb_status", {kPbLeft | kPbRight}), c.bothStatus);
        board().inputs.release(Input::LeftButton);
        board().inputs.release(Input::RightButton);
        runFor(milliseconds(10));
    }
}

TEST_P(PushButtons, GetchartimeMeasuresAndFailsLikeTheKeypad) {
    board().inputs.hold(Input::RightButton, in(milliseconds(10)), milliseconds(180));
    EXPECT_EQ(call("pb_getchartime", {kScratch}), kPbRight);
    EXPECT_NEAR(heldMs(), 180, GetParam() ? 6 : 1);
    // Down from 10 to 22 ms, so it is gone before the 30 ms key-down delay ends at about 40 ms.
    board().inputs.hold(Input::LeftButton, in(milliseconds(10)), milliseconds(12));
    EXPECT_EQ(call("pb_getchartime", {kScratch}), kFailure);
}

// The left button is down from 10 ms and the right from 200 ms, so both are down only from 200 ms
// on. The call ends 30 ms later; if one button were enough, it would end near 40 ms.
TEST_P(PushButtons, WaitKeydownOfBothWaitsForBoth) {
    board().inputs.hold(Input::LeftButton, in(milliseconds(10)), milliseconds(500));
    board().inputs.hold(Input::RightButton, in(milliseconds(200)), milliseconds(300));
    const auto [unused, took] = timedCall("pb_wait_keydown", {kPbLeft | kPbRight});
    (void)unused;
    EXPECT_NEAR(toSeconds(took), 0.200 + 0.030, 0.008);
}

TEST_P(PushButtons, TimeoutOfZeroIsAtOnce) {
    board().inputs.press(Input::LeftButton);
    runFor(milliseconds(10));
    EXPECT_EQ(call("pb_timeout_getchar", {0}), kTimeout);
}

// A press made while the source is closed stays latched in EXTINTPND. pbs_open has to discard it,
// or the new handler would run as soon as the interrupt is unmasked. Console output is the sign
// looked for here, so the 300 ms wait gives a late handler time to print.
TEST_P(PushButtons, APressBeforeOpenNeverReachesTheNewHandler) {
    board().inputs.hold(Input::LeftButton, in(milliseconds(1)), milliseconds(50));
    runFor(milliseconds(100));
    EXPECT_NE(board().bus.sfrRead(0x01D20054, 4) & 0x4, 0u) << "the press left its EXTINTPND bit";
    const std::size_t before = board().console.size();
    call("pbs_open", {addressOf("isr_pb")});
    runFor(milliseconds(300));
    EXPECT_EQ(board().console.size(), before) << board().console.textSince(before);
    EXPECT_EQ(board().read32(pISR_PB), addressOf("isr_pb"));
    call("pbs_close");
    EXPECT_EQ(board().read32(pISR_PB), addressOf("isr_PB_dummy"));
    // Bit 21, the buttons' source, is masked again, while bit 26, the global mask, stays clear for
    // the other drivers.
    EXPECT_EQ(board().bus.sfrRead(INTMSK, 4) & 0x04200000u, 0x00200000u);
}

INSTANTIATE_TEST_SUITE_P(Contacts, PushButtons, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Bouncing" : "Clean"; });

}  // namespace
}  // namespace vuzo::testing
