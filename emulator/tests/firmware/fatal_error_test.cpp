// The fatal-error path: an unexpected exception or interrupt reports its
// default handler on the console, then the digit flashes an E in step with
// both LEDs, forever.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t INTMSK = 0x01E0000C, PCONB = 0x01D20008;
constexpr std::uint32_t kScratchCode = 0x0C700000;  // free RAM above the media
constexpr std::uint32_t kSvc = 0xEF000000, kBranchToSelf = 0xEAFFFFFE;

class FatalError : public FirmwareTest {
protected:
    // Runs code of the test's own that the firmware never expected.
    void runForeignCode(std::initializer_list<std::uint32_t> instructions) {
        std::uint32_t at = kScratchCode;
        for (std::uint32_t insn : instructions) {
            board().write32(at, insn);
            at += 4;
        }
        const auto returned = board().cpu.call(kScratchCode, {}, milliseconds(200));
        EXPECT_FALSE(returned.has_value()) << "the fatal path returned";
    }

    // The flashing after the message: the digit alternates E and dark, both
    // LEDs follow it, at a steady pace.
    void expectFlashingForever(Picos since) {
        runFor(seconds(2));
        std::vector<LatchChange> latch;
        for (const auto& c : board().segs.history())
            if (c.time >= since) latch.push_back(c);
        ASSERT_GE(latch.size(), 20u) << "the digit did not flash";
        for (std::size_t i = 0; i < latch.size(); ++i)
            EXPECT_EQ(latch[i].value, i % 2 == 0 ? 0x70 : 0xFF) << "latch write " << i;
        EXPECT_EQ(SevenSegment::characterOf(0x70), 'E');

        std::vector<LedChange> leds;
        for (const auto& c : board().leds.history())
            if (c.time >= since) leds.push_back(c);
        ASSERT_GE(leds.size(), latch.size() - 1);
        for (std::size_t i = 0; i + 1 < latch.size(); ++i) {
            const bool lit = i % 2 == 0;
            EXPECT_EQ(leds[i].state, (LedState{lit, lit})) << "LED change " << i;
            // In step: each LED change follows its latch write within a few microseconds.
            EXPECT_LT(leds[i].time - latch[i].time, microseconds(20)) << "LED change " << i;
        }
        std::vector<double> halfPeriods;
        for (std::size_t i = 1; i < latch.size(); ++i) halfPeriods.push_back(toSeconds(latch[i].time - latch[i - 1].time));
        const double mean = std::accumulate(halfPeriods.begin(), halfPeriods.end(), 0.0) / halfPeriods.size();
        for (double h : halfPeriods) EXPECT_NEAR(h, mean, mean * 0.05);
        // Still going at the end of the run.
        EXPECT_GT(latch.back().time, board().now() - static_cast<Picos>(3 * mean * 1e12));
    }
};

TEST_F(FatalError, SoftwareInterruptAfterStartUpIsReportedAndHalts) {
    bootToMainLoop();
    const std::size_t before = board().console.size();
    const Picos since = board().now();
    runForeignCode({kSvc, kBranchToSelf});
    runFor(milliseconds(50));
    EXPECT_EQ(board().console.textSince(before), "\r\n\r\n*** ERROR FATAL: ejecutando isr_SWI_dummy");
    expectFlashingForever(since);
    EXPECT_EQ(board().console.textSince(before), "\r\n\r\n*** ERROR FATAL: ejecutando isr_SWI_dummy")
        << "the console received more after the message";
}

TEST_F(FatalError, UnmaskedTimerWithoutHandlerIsFatalOnItsFirstRequest) {
    bootToMainLoop();
    call("timers_init");
    const std::size_t before = board().console.size();
    const Picos since = board().now();
    // What a driver would do if it opened the source without installing a handler.
    board().bus.sfrWrite(INTMSK, board().bus.sfrRead(INTMSK, 4) & ~((1u << 10) | (1u << 26)), 4);
    EXPECT_FALSE(board().call("timer3_delay_ms", {5}, milliseconds(100)).has_value());
    runFor(milliseconds(50));
    EXPECT_EQ(board().console.textSince(before), "\r\n\r\n*** ERROR FATAL: ejecutando isr_TIMER3_dummy");
    expectFlashingForever(since);
}

TEST_F(FatalError, FlashingRewritesPortBSoTheLedsFlashWhateverADriverLeft) {
    bootToMainLoop();
    board().bus.sfrWrite(PCONB, 0x7FF, 4);  // every port B pin in its bus function: LED pins not outputs
    const Picos since = board().now();
    runForeignCode({kSvc, kBranchToSelf});
    EXPECT_EQ(board().bus.sfrRead(PCONB, 4), 0x14Fu);
    expectFlashingForever(since);
}

TEST_F(FatalError, UndefinedInstructionReachesItsOwnHandler) {
    bootToMainLoop();
    const std::size_t before = board().console.size();
    // CLZ is ARMv5: the ARM7TDMI does not have it.
    runForeignCode({0xE16F0F11, kBranchToSelf});
    runFor(milliseconds(50));
    EXPECT_EQ(board().console.textSince(before), "\r\n\r\n*** ERROR FATAL: ejecutando isr_UNDEF_dummy");
}

// Each default handler's message names exactly that handler.
class DefaultHandler : public FirmwareTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DefaultHandler, NamesItselfInTheFatalMessage) {
    call("uart0_init");  // only the console is needed
    const std::string name = std::string("isr_") + GetParam() + "_dummy";
    EXPECT_FALSE(board().call(name, {}, milliseconds(100)).has_value());
    runFor(milliseconds(20));
    EXPECT_EQ(console(), "\r\n\r\n*** ERROR FATAL: ejecutando " + name);
}

INSTANTIATE_TEST_SUITE_P(AllThirtyTwo, DefaultHandler,
                         ::testing::Values("UNDEF", "SWI", "PABORT", "DABORT", "IRQ", "FIQ", "ADC", "RTC", "UTXD1",
                                           "UTXD0", "SIO", "IIC", "URXD1", "URXD0", "TIMER5", "TIMER4", "TIMER3",
                                           "TIMER2", "TIMER1", "TIMER0", "UERR01", "WDT", "BDMA1", "BDMA0", "ZDMA1",
                                           "ZDMA0", "TICK", "PB", "ETHERNET", "TOUCHPAD", "KEYPAD", "USB"));

}  // namespace
}  // namespace vuzo::testing
