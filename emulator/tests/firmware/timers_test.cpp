// Timers and delays on the emulated PWM timer 3, measured in board time.
#include <gtest/gtest.h>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

// Addresses of S3C44B0X registers, each accessed below as a 4-byte word. Timer n's count buffer is
// at 0x01D5000C + 12n, so timer 3 has it at 0x01D50030 and its down-counter TCNTO3 eight bytes
// further on.
constexpr std::uint32_t TCFG0 = 0x01D50000, TCFG1 = 0x01D50004, TCON = 0x01D50008, TCNTO3 = 0x01D50038,
                        CLKCON = 0x01D80004, PCONE = 0x01D20028, PUPE = 0x01D20030;

class Timers : public FirmwareTest {
protected:
    void SetUp() override {
        FirmwareTest::SetUp();
        bootToMainLoop();
    }
    std::uint32_t reg(std::uint32_t address) { return board().bus.sfrRead(address, 4); }
    void setReg(std::uint32_t address, std::uint32_t value) { board().bus.sfrWrite(address, value, 4); }

    // Board time a call takes.
    Picos timed(const std::string& function, std::initializer_list<std::uint32_t> args) {
        const Picos start = board().now();
        call(function, args, seconds(20));
        return board().now() - start;
    }
};

TEST_F(Timers, InitResetsTheSixTimersAndLeavesOtherBitsAlone) {
    // One preset starts with the port bits clear, the other with them set, so both forced and
    // preserved bits show: 0x0003FFFF must become 0x0003FFBF in PCONE. PUPE starts with bit 3
    // clear, so the 0x8 expected there can only come from timers_init.
    for (std::uint32_t preset : {0x00000000u, 0x0003FFFFu}) {
        setReg(PCONE, preset);
        setReg(PUPE, preset & 0x1F7);
        const std::uint32_t clkcon = reg(CLKCON);
        call("timers_init");
        EXPECT_EQ(reg(CLKCON), clkcon | 0x488);
        EXPECT_EQ(reg(PCONE), (preset & ~0xC0u) | 0x80u) << "preset " << hex32(preset);
        EXPECT_EQ(reg(PUPE), (preset & 0x1F7) | 0x8u);
    }
    EXPECT_EQ(reg(TCON), 0u);
    EXPECT_EQ(reg(TCFG0), 0x0000C700u);
    EXPECT_EQ(reg(TCFG1), 0x00004000u);
    for (std::uint32_t n = 0; n < 6; ++n) {
        const std::uint32_t countBuffer = 0x01D5000C + 12 * n;
        EXPECT_EQ(reg(countBuffer), n == 3 ? 0xFFFFu : 0u) << "TCNTB" << n;
        // Timer 5 has no compare register; the word after its count buffer is its observation
        // register.
        if (n < 5) {
            EXPECT_EQ(reg(countBuffer + 4), 0u) << "TCMPB" << n;
        }
    }
}

TEST_F(Timers, CalibrationMatchesTheStopwatchAndTheDelaysLastWhatTheySay) {
    call("timers_init");
    // The timer counts down from 0xFFFF, so the difference is the length of the calibration in
    // ticks of 0.1 ms. With 2500 ticks, loop_s would be 10'000'000'000 / 2500 = 4'000'000 and
    // loop_ms 4000.
    const std::uint32_t ticks = 0xFFFF - reg(TCNTO3);
    ASSERT_GT(ticks, 100u);
    const std::uint32_t loopS = word("loop_s");
    EXPECT_EQ(loopS, static_cast<std::uint32_t>(10'000'000'000ull / ticks));
    EXPECT_EQ(word("loop_ms"), loopS / 1000);
    // The delay loop runs at the same pace in a delay as in the calibration.
    EXPECT_NEAR(toSeconds(timed("sw_delay_ms", {100})), 0.100, 0.001);
    EXPECT_NEAR(toSeconds(timed("sw_delay_s", {2})), 2.0, 0.01);
    EXPECT_LT(timed("sw_delay_ms", {0}), microseconds(10));
    EXPECT_LT(timed("sw_delay_s", {0}), microseconds(10));
}

// Leaves out the boot to the main loop that Timers does, so that loop_s is still 0 when the delay
// is called.
class TimersUncalibrated : public FirmwareTest {};

TEST_F(TimersUncalibrated, DelaysReturnAtOnceBeforeAnyCalibration) {
    call("sys_init");
    EXPECT_EQ(word("loop_s"), 0u);
    const Picos start = board().now();
    call("sw_delay_s", {3});
    EXPECT_LT(board().now() - start, microseconds(10));
}

TEST_F(Timers, HardwareDelaysProgramTimer3AndLastTheirTime) {
    call("timers_init");
    EXPECT_NEAR(toSeconds(timed("timer3_delay_ms", {7})), 0.007, 0.00005);
    EXPECT_EQ(reg(TCFG0) & 0xFF00, 0u);
    EXPECT_EQ(reg(TCFG1) & 0xF000, 0u);
    // At 64 MHz with no prescaling and a divider of 2, 32'000 ticks are 1 ms. Seven ms would take
    // 224'000, more than 16 bits hold, so the delay has to repeat a 1 ms count.
    EXPECT_EQ(reg(0x01D50030), 32'000u);
    EXPECT_EQ(reg(TCNTO3), 0u);
    EXPECT_NEAR(toSeconds(timed("timer3_delay_s", {1})), 1.0, 0.0001);
    EXPECT_EQ(reg(TCFG0) & 0xFF00, 0x3F00u);
    EXPECT_EQ(reg(TCFG1) & 0xF000, 0x4000u);
    EXPECT_EQ(reg(0x01D50030), 31'250u);
    EXPECT_LT(timed("timer3_delay_ms", {0}), microseconds(10));
    EXPECT_LT(timed("timer3_delay_s", {0}), microseconds(10));
}

TEST_F(Timers, StopwatchCountsTenthsOfMillisecondsAndSaturates) {
    call("timers_init");
    call("timer3_start");
    EXPECT_EQ(reg(TCFG0) & 0xFF00, 199u << 8);
    runFor(milliseconds(250));
    EXPECT_NEAR(static_cast<double>(call("timer3_stop")), 2500.0, 1.0);
    // Stopped: the count no longer moves.
    const std::uint32_t stopped = reg(TCNTO3);
    runFor(milliseconds(10));
    EXPECT_EQ(reg(TCNTO3), stopped);

    call("timer3_start");
    // In 8 s 80'000 ticks pass, more than the 16-bit counter holds, so the result must stick at
    // 65'535 and not wrap.
    runFor(seconds(8));
    EXPECT_EQ(call("timer3_stop"), 65'535u);
}

TEST_F(Timers, StopwatchPrescalerFollowsTheMclkVariable) {
    setWord("mclk", 8'000'000);
    call("timer3_start");
    // The tick stays at 0.1 ms: 8'000'000 / (25 * 32) = 10'000 a second, and the field holds the
    // divisor less one. At 64 MHz the same sum gives 199.
    EXPECT_EQ((reg(TCFG0) >> 8) & 0xFF, 24u);
}

TEST_F(Timers, TimeoutRunsOutAfterItsTicksAndStaysOut) {
    call("timers_init");
    call("timer3_start_timeout", {10000});
    EXPECT_EQ(call("timer3_timeout"), 0u);
    // 10000 ticks are 1 s, so the two waits bracket the end: still running at 995 ms, run out by
    // 1005 ms.
    runFor(milliseconds(995));
    EXPECT_EQ(call("timer3_timeout"), 0u);
    runFor(milliseconds(10));
    EXPECT_EQ(call("timer3_timeout"), 1u);
    runFor(seconds(2));
    EXPECT_EQ(call("timer3_timeout"), 1u);
}

TEST_F(Timers, ZeroTimeoutHasAlreadyRunOut) {
    call("timers_init");
    EXPECT_LT(timed("timer3_start_timeout", {0}), microseconds(50));
    EXPECT_EQ(call("timer3_timeout"), 1u);
}

}  // namespace
}  // namespace vuzo::testing
