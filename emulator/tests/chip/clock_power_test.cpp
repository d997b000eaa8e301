/*
 * Exercises the clock and power model through its registers and watches what each write causes:
 * the resulting MCLK, calls to clock listeners, a CPU stall, the idle handler or a diagnostic
 * report. MCLK comes from the PLL setting in normal mode and from the divided input clock in slow
 * mode, so one register can decide whether a write to another has any effect. Several cases
 * therefore depend on the order of their writes. Time is not advanced here; stalls are only
 * recorded as durations.
 */
#include "chip/clock_power.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {
namespace {

// Asks the clock for its frequency inside each callback instead of being told it. The first list
// therefore proves that the old rate is still in force when the warning comes, and the second that
// the new one already applies. Entries with the same index belong to one change.
class RecordingListener : public ClockListener {
public:
    explicit RecordingListener(const Clocks& clocks) : clocks_(clocks) {}
    void clockWillChange() override { before.push_back(clocks_.mclkHz()); }
    void clockChanged() override { after.push_back(clocks_.mclkHz()); }

    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> after;

private:
    const Clocks& clocks_;
};

class ClockPowerTest : public ::testing::Test {
protected:
    std::uint32_t rd(std::uint32_t offset) {
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(clk.read(offset, 4, value)) << clk.registerName(offset);
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(clk.write(offset, value, 4)); }

    Scheduler scheduler;
    Diagnostics diag{scheduler};
    ClockPower clk{scheduler, diag};
};

TEST_F(ClockPowerTest, ResetValuesAndReadBackMaskedToImplementedBits) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t reset;
        std::uint32_t written;
        std::uint32_t readBack;
    };
    // CLKCON is written with its low three bits clear because those request power modes instead of
    // gating a clock. All ones in CLKSLOW is legal, since it turns the PLL off together with
    // selecting slow mode, so no fault may result.
    const Case cases[] = {
        {ClockPower::PLLCON, 0x00038080, 0xFFFFFFFF, 0x000FF3F3},
        {ClockPower::CLKCON, 0x00007FF8, 0xFFFFFFF8, 0x00007FF8},
        {ClockPower::CLKCON, 0x00007FF8, 0x00000480, 0x00000480},
        {ClockPower::CLKSLOW, 0x00000009, 0xFFFFFFFF, 0x0000003F},
        {ClockPower::LOCKTIME, 0x00000FFF, 0xFFFFFFFF, 0x00000FFF},
        {ClockPower::LOCKTIME, 0x00000FFF, 0x00000123, 0x00000123},
    };
    for (const Case& c : cases) {
        clk.reset();
        EXPECT_EQ(rd(c.offset), c.reset) << clk.registerName(c.offset);
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.readBack) << clk.registerName(c.offset) << " after " << hex32(c.written);
    }
    EXPECT_FALSE(diag.hasFaults());
}

TEST_F(ClockPowerTest, RefusesUnknownOffsetsAndNarrowAccesses) {
    std::uint32_t value = 0;
    EXPECT_FALSE(clk.read(0x10, 4, value));
    EXPECT_FALSE(clk.write(0x10, 0, 4));
    EXPECT_FALSE(clk.read(ClockPower::PLLCON, 2, value));
    EXPECT_FALSE(clk.write(ClockPower::CLKCON, 0x480, 1));
    // The refused byte write must leave the register at its reset value.
    EXPECT_EQ(rd(ClockPower::CLKCON), 0x7FF8u);
}

TEST_F(ClockPowerTest, MclkFromPllOrSlowClock) {
    struct Case {
        std::uint32_t pllcon;
        std::uint32_t clkslow;
        std::uint32_t mclkHz;
    };
    // With Fin at 8 MHz, the multiplier is bits 19:12 plus 8, the divider is bits 9:4 plus 2, and
    // bits 1:0 give a power of two. For 0x20032 that is 32 + 8 = 40, 3 + 2 = 5 and 2^2 = 4, hence
    // 320 / 20 = 16 MHz. Bit 4 of CLKSLOW selects slow mode, where Fin is divided by twice the low
    // four bits.
    const Case cases[] = {
        {0x38080, 0x09, 51'200'000},  // reset: 64 * 8 MHz / 10
        {0x38021, 0x08, 64'000'000},  // the firmware's setting: 64 * 8 MHz / (4 * 2)
        {0x20032, 0x00, 16'000'000},  // 40 * 8 MHz / (5 * 4)
        {0x38021, 0x18, 500'000},     // slow: 8 MHz / (2 * 8)
        {0x38021, 0x11, 4'000'000},   // slow: 8 MHz / 2
        {0x38021, 0x10, 8'000'000},   // slow with SLOW_VAL 0: Fin itself
        {0x38021, 0x38, 500'000},     // slow with the PLL off
    };
    for (const Case& c : cases) {
        // Both registers are written in every row, as the clock is not reset in between; the
        // frequency counts only after the second write.
        wr(ClockPower::PLLCON, c.pllcon);
        wr(ClockPower::CLKSLOW, c.clkslow);
        EXPECT_EQ(clk.mclkHz(), c.mclkHz) << "PLLCON " << hex32(c.pllcon) << " CLKSLOW " << hex32(c.clkslow);
    }
    EXPECT_FALSE(diag.hasFaults());
}

TEST_F(ClockPowerTest, ListenersHearBeforeAndAfterEveryChangeOfMclkOrGates) {
    RecordingListener listener(clk);
    clk.addListener(listener);

    wr(ClockPower::PLLCON, 0x38021);
    ASSERT_EQ(listener.before.size(), 1u);
    EXPECT_EQ(listener.before[0], 51'200'000u);
    EXPECT_EQ(listener.after[0], 64'000'000u);

    // 0x480 keeps bits 7 and 10, the BDMA and GPIO gates. MCLK stays the same, yet the listeners
    // are called because a gate changed.
    wr(ClockPower::CLKCON, 0x480);  // gates off
    EXPECT_EQ(listener.before.size(), 2u);
    EXPECT_FALSE(clk.enabled(ClockGate::Uart0));
    EXPECT_TRUE(clk.enabled(ClockGate::Gpio));
    EXPECT_TRUE(clk.enabled(ClockGate::Bdma));

    wr(ClockPower::CLKSLOW, 0x18);  // into slow mode
    EXPECT_EQ(listener.before.size(), 3u);
    EXPECT_EQ(listener.after.back(), 500'000u);

    // Nothing visible changes: no calls.
    wr(ClockPower::CLKSLOW, 0x18);
    wr(ClockPower::CLKCON, 0x480);
    wr(ClockPower::LOCKTIME, 0x100);
    wr(ClockPower::PLLCON, 0x38080);  // in slow mode the PLL setting does not reach MCLK
    EXPECT_EQ(listener.before.size(), 3u);
    EXPECT_EQ(listener.after.size(), 3u);

    // Leaving slow mode makes the earlier PLLCON write take effect: 51.2 MHz, not the 64 MHz that
    // was running before slow mode.
    wr(ClockPower::CLKSLOW, 0x08);  // back to the PLL, now at 51.2 MHz
    EXPECT_EQ(listener.after.back(), 51'200'000u);
}

TEST_F(ClockPowerTest, PllconWriteStallsTheCpuForTheLockTime) {
    std::vector<Picos> stalls;
    clk.setCpuStall([&](Picos t) { stalls.push_back(t); });

    // The lock time is counted in periods of the 8 MHz input, 125 ns each, and must be set before
    // the PLLCON write that uses it: 4095 periods are 511.875 us and 256 are 32 us.
    wr(ClockPower::LOCKTIME, 0xFFF);
    wr(ClockPower::PLLCON, 0x38021);
    wr(ClockPower::LOCKTIME, 0x100);
    wr(ClockPower::PLLCON, 0x38021);  // rewriting the same value relocks too
    ASSERT_EQ(stalls.size(), 2u);
    EXPECT_EQ(stalls[0], 511'875'000u);  // 4095 / 8 MHz
    EXPECT_EQ(stalls[1], microseconds(32));

    wr(ClockPower::CLKSLOW, 0x18);
    wr(ClockPower::PLLCON, 0x38080);  // the CPU runs on the slow clock meanwhile
    EXPECT_EQ(stalls.size(), 2u);
}

TEST_F(ClockPowerTest, IdleBitCallsTheHandlerAndWakeUpClearsIt) {
    RecordingListener listener(clk);
    clk.addListener(listener);
    int idles = 0;
    clk.setIdleHandler([&] { ++idles; });

    wr(ClockPower::CLKCON, 0x480);
    // The handler runs during the write itself. The bit then stays set until wakeFromIdle, which
    // clears it and leaves the gates alone.
    wr(ClockPower::CLKCON, 0x484);  // what sleep() does: OR in bit 2
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(rd(ClockPower::CLKCON), 0x484u);
    EXPECT_TRUE(clk.enabled(ClockGate::Idle));

    clk.wakeFromIdle();
    EXPECT_EQ(rd(ClockPower::CLKCON), 0x480u);
    EXPECT_EQ(listener.before.size(), 1u) << "IDLE is not a gate: only the first write is heard";
}

TEST_F(ClockPowerTest, UnmodelledModesAndAnIllegalPllOffAreFaults) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t value;
    };
    const Case cases[] = {
        {ClockPower::CLKCON, 0x7FF9},   // STOP
        {ClockPower::CLKCON, 0x7FFA},   // SL_IDLE
        {ClockPower::CLKSLOW, 0x0028},  // PLL_OFF without SLOW_BIT
    };
    for (const Case& c : cases) {
        // Both the diagnostics and the clock start afresh in every row, so a fault can come only
        // from the one write under test.
        diag.clear();
        clk.reset();
        wr(c.offset, c.value);
        EXPECT_TRUE(diag.hasFaults()) << clk.registerName(c.offset) << " " << hex32(c.value);
    }
    // The clock still holds the last row's setting here, so this looks at the PLL_OFF case without
    // another reset.
    EXPECT_EQ(clk.mclkHz(), 51'200'000u) << "PLL_OFF outside slow mode leaves MCLK on the PLL";
}

TEST_F(ClockPowerTest, MclkAboveTheRatedMaximumIsAWarning) {
    wr(ClockPower::PLLCON, 0x5C040);  // 100 * 8 MHz / 6 = 133 MHz
    // 800 MHz / 6 is not a whole number of hertz; the fraction is dropped. The excessive rate is
    // still applied, and it is reported once, as a warning.
    EXPECT_EQ(clk.mclkHz(), 133'333'333u);
    EXPECT_FALSE(diag.hasFaults());
    ASSERT_EQ(diag.reports().size(), 1u);
    EXPECT_EQ(diag.reports()[0].severity, Severity::Warning);
}

}  // namespace
}  // namespace vuzo
