/*
 * Runs the timer model on a simulated bench and compares its counters and interrupt pulses with
 * values worked out by hand, to the picosecond. Simulated time stands still until a test moves the
 * scheduler, so writes in a row share one instant, and many checks come in pairs: one picosecond
 * before an edge and on it. A timer is set up by writing prescaler, divider and count, then a
 * manual update to load the counter, then the start bit; starting alone does not load it. Teardown
 * fails a test that leaves a report on the bench, so an expected report has to be cleared.
 */
#include "chip/pwm_timers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/fake_chip.h"
#include "support/stable_until_check.h"

namespace vuzo {
namespace {

using testing::DeviceBench;

// Register offsets, written from the manual independently of the model.
constexpr std::uint32_t TCFG0 = 0x00;
constexpr std::uint32_t TCFG1 = 0x04;
constexpr std::uint32_t TCON = 0x08;
constexpr std::uint32_t TCNTB(unsigned n) { return n == 5 ? 0x48 : 0x0C + 12 * n; }
constexpr std::uint32_t TCMPB(unsigned n) { return 0x10 + 12 * n; }
// Timer 5 has no compare register, so its TCNTO sits at 0x4C, where the TCMPB formula would land;
// the general formula would give 0x50, past the last register.
constexpr std::uint32_t TCNTO(unsigned n) { return n == 5 ? 0x4C : 0x14 + 12 * n; }

constexpr std::uint32_t kClkconPwmTimer = 1u << 3;
// One cycle at 64 MHz is 1/64 us = 15,625 ps, a whole number, so tick lengths come out exact. A
// tick is (prescaler + 1) * divider of these cycles.
constexpr Picos kMclk64Cycle = 15'625;  // ps

class PwmTimersTest : public ::testing::Test {
public:  // for the cases of a table to set the timers up
    void TearDown() override {
        for (const Report& r : bench.diag.reports()) ADD_FAILURE() << "unexpected report: " << r.text;
    }

    std::uint32_t rd(std::uint32_t offset) {
        std::uint32_t value = 0;
        EXPECT_TRUE(timers.read(offset, 4, value)) << "offset " << offset;
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(timers.write(offset, value, 4)); }
    // Clearing comes before setting, so a bit in both masks ends up set. Bits in neither mask are
    // written back as read, which lets one timer's TCON bits change while the others keep running.
    void rmw(std::uint32_t offset, std::uint32_t clear, std::uint32_t set) { wr(offset, (rd(offset) & ~clear) | set); }

    // Timer 3 programmed the way the firmware's timers module does it:
    // prescaler 1, divider field, TCNTB3, then manual update and start by
    // read-modify-writes of TCON's timer-3 nibble.
    void startTimer3(std::uint32_t prescaler, std::uint32_t dividerField, std::uint32_t count) {
        rmw(TCFG0, 0xFF00, prescaler << 8);
        rmw(TCFG1, 0xF000, dividerField << 12);
        wr(TCNTB(3), count);
        // Within the nibble, 0x10000 is start, 0x20000 manual update and 0x80000 auto-reload. This
        // write leaves manual update alone set, so a running timer is stopped and loaded from
        // TCNTB3, and the next write swaps manual update for start. Auto-reload ends up off; a
        // test that wants it must set it afterwards.
        rmw(TCON, 0xF0000, 0x20000);
        rmw(TCON, 0xF0000, 0x10000);
    }
    std::uint32_t tcnto3() { return rd(TCNTO(3)); }
    int pulses(IrqSource s) const { return bench.irq.pulseCount(s); }
    void at(Picos t) { bench.scheduler.advanceTo(t); }

    DeviceBench bench;
    PwmTimers timers{bench.context};
};

TEST_F(PwmTimersTest, RegistersResetToZeroAndReadBackMasked) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t readAfterAllOnes;
    };
    const Case cases[] = {
        {TCFG0, 0xFFFFFFFF},    {TCFG1, 0x0FFFFFFF},    {TCNTB(0), 0xFFFF}, {TCMPB(0), 0xFFFF},
        {TCNTB(1), 0xFFFF},     {TCMPB(1), 0xFFFF},     {TCNTB(2), 0xFFFF}, {TCMPB(2), 0xFFFF},
        {TCNTB(3), 0xFFFF},     {TCMPB(3), 0xFFFF},     {TCNTB(4), 0xFFFF}, {TCMPB(4), 0xFFFF},
        {TCNTB(5), 0xFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(rd(c.offset), 0u) << timers.registerName(c.offset);
    for (unsigned n = 0; n < 6; ++n) EXPECT_EQ(rd(TCNTO(n)), 0u) << n;
    EXPECT_EQ(rd(TCON), 0u);

    for (const Case& c : cases) {
        wr(c.offset, 0xFFFFFFFF);
        EXPECT_EQ(rd(c.offset), c.readAfterAllOnes) << timers.registerName(c.offset);
    }

    timers.reset();
    for (const Case& c : cases) EXPECT_EQ(rd(c.offset), 0u) << timers.registerName(c.offset);
}

TEST_F(PwmTimersTest, TconReadsBackItsImplementedBitsAndManualUpdateLoadsCounters) {
    for (unsigned n = 0; n < 6; ++n) wr(TCNTB(n), 100 + n);
    // All ones sets every manual-update bit along with start, so each counter takes its own TCNTB
    // value, 100 to 105. No time passes before the reads, so none has stepped yet.
    wr(TCON, 0xFFFFFFFF);
    EXPECT_EQ(rd(TCON), 0x07FFFF1Fu);
    for (unsigned n = 0; n < 6; ++n) EXPECT_EQ(rd(TCNTO(n)), 100 + n) << n;
}

TEST_F(PwmTimersTest, RegisterMapHasNoOtherRegistersAndWantsWords) {
    std::uint32_t value = 0;
    // 0x50 is one word past TCNTO5, and 0x0E lies inside TCNTB0 but off a word boundary. A refused
    // access returns false and leaves no report, or teardown would fail this test.
    EXPECT_FALSE(timers.read(0x50, 4, value));
    EXPECT_FALSE(timers.read(0x0E, 4, value));
    EXPECT_FALSE(timers.write(0x50, 0, 4));
    EXPECT_FALSE(timers.read(TCNTO(3), 2, value));
    EXPECT_FALSE(timers.write(TCNTB(3), 1, 1));
    EXPECT_EQ(timers.registerName(0x38), "TCNTO3");
    EXPECT_EQ(timers.registerName(0x48), "TCNTB5");
    EXPECT_EQ(timers.registerName(0x4C), "TCNTO5");
}

TEST_F(PwmTimersTest, WritingTcntoIsIgnoredWithAWarning) {
    wr(TCNTB(3), 500);
    wr(TCON, 0x20000);
    wr(TCNTO(3), 7);
    EXPECT_EQ(tcnto3(), 500u);
    ASSERT_EQ(bench.diag.reports().size(), 1u);
    EXPECT_EQ(bench.diag.reports()[0].severity, Severity::Warning);
    bench.diag.clear();
}

// The three ways the firmware sets up timer 3 at MCLK = 64 MHz: the counter
// steps exactly once per tick from the start, reaches 0 after `count` ticks,
// raises TIMER3 once and stays at 0.
struct Timer3Setup {
    const char* use;
    std::uint32_t prescaler;
    std::uint32_t dividerField;
    std::uint32_t count;
    // Given by hand as (prescaler + 1) * divider * 15,625 ps, so that the model's own division is
    // checked against it.
    Picos tick;
};

class PwmTimersTimer3Test : public PwmTimersTest, public ::testing::WithParamInterface<Timer3Setup> {};

TEST_P(PwmTimersTimer3Test, CountsExactTicksAndStopsAtZero) {
    const Timer3Setup& s = GetParam();
    at(milliseconds(3));  // not at time zero, so the start time matters
    const Picos t0 = bench.scheduler.now();
    startTimer3(s.prescaler, s.dividerField, s.count);
    EXPECT_EQ(tcnto3(), s.count);

    at(t0 + s.tick - 1);
    EXPECT_EQ(tcnto3(), s.count);
    at(t0 + s.tick);
    EXPECT_EQ(tcnto3(), s.count - 1);
    at(t0 + 1000 * s.tick + s.tick / 2);
    EXPECT_EQ(tcnto3(), s.count - 1000);

    const Picos zero = t0 + s.count * s.tick;
    at(zero - 1);
    EXPECT_EQ(tcnto3(), 1u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 0);
    at(zero);
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 1);

    // Ten seconds is longer than the longest set-up's full count of 65,535 * 100 us = 6.5535 s, so
    // an unwanted reload would have given a second pulse by now.
    at(zero + seconds(10));
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 1);
    EXPECT_EQ(rd(TCON) & 0xF0000, 0x10000u) << "the start bit stays as written";
    for (IrqSource other : {IrqSource::TIMER0, IrqSource::TIMER1, IrqSource::TIMER2, IrqSource::TIMER4,
                            IrqSource::TIMER5}) {
        EXPECT_EQ(pulses(other), 0);
    }
}

// The ticks follow from the fields: 200 * 32 cycles = 100 us, 1 * 2 cycles = 31.25 ns and 64 * 32
// cycles = 32 us. The two delays then last 32,000 * 31.25 ns = 1 ms and 31,250 * 32 us = 1 s.
INSTANTIATE_TEST_SUITE_P(PwmTimersFirmwareSetups, PwmTimersTimer3Test,
                         ::testing::Values(Timer3Setup{"stopwatch", 199, 0b0100, 0xFFFF, microseconds(100)},
                                           Timer3Setup{"millisecond delay", 0, 0b0000, 32'000, 31'250},
                                           Timer3Setup{"second delay", 63, 0b0100, 31'250, microseconds(32)}),
                         [](const auto& info) {
                             std::string name = info.param.use;
                             for (char& c : name) if (c == ' ') c = '_';
                             return name;
                         });

TEST_F(PwmTimersTest, DelaysLastExactlyOneMillisecondAndOneSecond) {
    startTimer3(0, 0b0000, 32'000);
    at(milliseconds(1) - 1);
    EXPECT_NE(tcnto3(), 0u);
    at(milliseconds(1));
    EXPECT_EQ(tcnto3(), 0u);

    startTimer3(63, 0b0100, 31'250);
    EXPECT_NE(tcnto3(), 0u);
    at(milliseconds(1) + seconds(1) - 1);
    EXPECT_NE(tcnto3(), 0u);
    at(milliseconds(1) + seconds(1));
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 2);
}

TEST_F(PwmTimersTest, StopwatchHoldsItsCountWhenStoppedAndSaturatesAtZero) {
    startTimer3(199, 0b0100, 0xFFFF);
    EXPECT_EQ(rd(TCFG0), 0x0000C700u);
    EXPECT_EQ(rd(TCFG1), 0x00004000u);
    at(milliseconds(250));
    rmw(TCON, 0x10000, 0);  // timer3_stop
    // Elapsed ticks are 0xFFFF minus the counter: 250 ms / 100 us = 2500. Clearing the start bit
    // alone keeps the counter, so the same number is read at 5 s.
    EXPECT_EQ(0xFFFF - tcnto3(), 2500u);
    at(seconds(5));
    EXPECT_EQ(0xFFFF - tcnto3(), 2500u);

    // Started again without a manual update: it goes on from the held count.
    rmw(TCON, 0, 0x10000);
    at(seconds(5) + milliseconds(10));
    EXPECT_EQ(0xFFFF - tcnto3(), 2600u);

    startTimer3(199, 0b0100, 0xFFFF);
    const Picos t0 = bench.scheduler.now();
    // Eight seconds exceeds the 6.5535 s that the full count lasts. The counter stays at 0 instead
    // of wrapping, so the stopwatch shows its maximum.
    at(t0 + seconds(8));
    rmw(TCON, 0x10000, 0);
    EXPECT_EQ(0xFFFF - tcnto3(), 65'535u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 1);
}

// A board reset puts the scheduler back to time zero and resets the devices,
// in either order; timers started afterwards count from their own start.
TEST_F(PwmTimersTest, CountsCorrectlyAfterABoardReset) {
    for (bool schedulerFirst : {true, false}) {
        SCOPED_TRACE(schedulerFirst ? "scheduler reset first" : "timers reset first");
        startTimer3(0, 0b0000, 32'000);
        // Runs far past the 1 ms count to an odd picosecond. After the reset the clock reads less
        // than this, so a start time kept from before would lie in the future and upset the counts
        // below.
        at(bench.scheduler.now() + seconds(3) + 7);
        if (schedulerFirst) {
            bench.scheduler.reset();
            timers.reset();
        } else {
            timers.reset();
            bench.scheduler.reset();
        }
        EXPECT_EQ(tcnto3(), 0u);
        at(microseconds(40));
        startTimer3(0, 0b0000, 32'000);
        at(microseconds(40) + milliseconds(1) - 1);
        EXPECT_EQ(tcnto3(), 1u);
        at(microseconds(40) + milliseconds(1));
        EXPECT_EQ(tcnto3(), 0u);
    }
}

TEST_F(PwmTimersTest, InitialisationSequenceLeavesEveryTimerStoppedAtZero) {
    for (unsigned n = 0; n < 6; ++n) wr(TCNTB(n), 1234);
    wr(TCON, 0x0022'0000);  // timer 3 loaded but not started
    // timers_init: everything zero, then a manual update of all six timers.
    wr(TCFG0, 0);
    wr(TCFG1, 0);
    for (unsigned n = 0; n < 6; ++n) {
        wr(TCNTB(n), 0);
        // For timer 5 this offset would be 0x4C, which is TCNTO5, and writing that gives a warning
        // that teardown would turn into a failure.
        if (n < 5) wr(TCMPB(n), 0);
    }
    // One manual-update bit per timer: bits 1, 9, 13, 17, 21 and 25. With TCNTB at 0 this clears
    // the counters, and the write of 0 after it takes the bits away again without starting
    // anything.
    wr(TCON, 0x02222202);
    wr(TCON, 0);
    for (unsigned n = 0; n < 6; ++n) EXPECT_EQ(rd(TCNTO(n)), 0u) << n;

    // A timer started with its counter at 0 and no auto-reload stays there.
    rmw(TCON, 0xF0000, 0x10000);
    at(milliseconds(100));
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 0);
}

// Every timer with count 1 and auto-reload, at MCLK/2: 1, 0, 1, 0, ... with
// an interrupt on its own source each time it reaches 0. Exercises each
// timer's start, manual-update and auto-reload bit positions.
TEST_F(PwmTimersTest, EachTimerAutoReloadsAndInterruptsOnItsOwnSource) {
    struct Case {
        unsigned timer;
        std::uint32_t loadBits;   // manual update + auto-reload
        std::uint32_t startBits;  // start + auto-reload
        IrqSource source;
    };
    // Timer 0 uses bits 0 to 3 and timers 1 to 4 the nibbles from bit 8 upwards, with auto-reload
    // as the nibble's top bit. Timer 5 starts at bit 24 and has auto-reload at bit 26, so its
    // values are 6 and 5 where the others have A and 9.
    const Case cases[] = {
        {0, 0x0000000A, 0x00000009, IrqSource::TIMER0}, {1, 0x00000A00, 0x00000900, IrqSource::TIMER1},
        {2, 0x0000A000, 0x00009000, IrqSource::TIMER2}, {3, 0x000A0000, 0x00090000, IrqSource::TIMER3},
        {4, 0x00A00000, 0x00900000, IrqSource::TIMER4}, {5, 0x06000000, 0x05000000, IrqSource::TIMER5},
    };
    constexpr Picos kTick = 2 * kMclk64Cycle;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer);
        DeviceBench b;
        PwmTimers t{b.context};
        std::uint32_t value = 0;
        ASSERT_TRUE(t.write(TCNTB(c.timer), 1, 4));
        ASSERT_TRUE(t.write(TCON, c.loadBits, 4));
        ASSERT_TRUE(t.write(TCON, c.startBits, 4));
        const std::uint32_t expectedCounts[] = {1, 0, 1, 0, 1, 0};
        for (unsigned k = 0; k < 6; ++k) {
            b.scheduler.advanceTo(k * kTick);
            ASSERT_TRUE(t.read(TCNTO(c.timer), 4, value));
            EXPECT_EQ(value, expectedCounts[k]) << "tick " << k;
        }
        // The counter reaches 0 at ticks 1, 3 and 5. The sum over all sources is also 3, so no
        // other source was pulsed.
        EXPECT_EQ(b.irq.pulseCount(c.source), 3);
        int all = 0;
        for (int p : b.irq.pulses) all += p;
        EXPECT_EQ(all, 3);
        EXPECT_TRUE(b.diag.reports().empty());
    }
}

TEST_F(PwmTimersTest, AutoReloadPeriodIsCountPlusOneTicks) {
    constexpr Picos kTick = 2 * kMclk64Cycle;  // prescaler 0, 1/2
    wr(TCNTB(0), 3);
    wr(TCON, 0x0A);  // manual update, auto-reload
    wr(TCON, 0x09);  // start, auto-reload
    // Zero lasts a full tick before the reload, so a count of 3 repeats every 4 ticks and its
    // interrupts fall at ticks 3, 7 and 11.
    const std::uint32_t expected[] = {3, 2, 1, 0, 3, 2, 1, 0, 3, 2, 1, 0, 3};
    const int pulsesAfter[] = {0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3};
    for (unsigned k = 0; k < std::size(expected); ++k) {
        at(k * kTick);
        EXPECT_EQ(rd(TCNTO(0)), expected[k]) << "tick " << k;
        EXPECT_EQ(pulses(IrqSource::TIMER0), pulsesAfter[k]) << "tick " << k;
    }

    // A new TCNTB0 is taken at the next reload, not before.
    at(12 * kTick + kTick / 2);  // counter at 3
    // The running count goes on 3, 2, 1, 0 and ends at tick 15; the 9 is loaded at tick 16 and
    // runs out at 16 + 9 = 25. That makes five pulses: ticks 3, 7, 11, 15 and 25.
    wr(TCNTB(0), 9);
    at(15 * kTick);
    EXPECT_EQ(rd(TCNTO(0)), 0u);
    at(16 * kTick);
    EXPECT_EQ(rd(TCNTO(0)), 9u);
    at(25 * kTick);
    EXPECT_EQ(rd(TCNTO(0)), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER0), 5);

    // Auto-reload off while running: the next zero is final.
    wr(TCON, 0x01);
    at(26 * kTick);
    EXPECT_EQ(rd(TCNTO(0)), 0u) << "no reload after auto-reload was cleared";
    at(100 * kTick);
    EXPECT_EQ(pulses(IrqSource::TIMER0), 5);
}

TEST_F(PwmTimersTest, ManualUpdateWhileRunningReloadsAtOnceAndRestartsThePeriod) {
    constexpr Picos kTick = microseconds(100);
    startTimer3(199, 0b0100, 1000);
    at(10 * kTick + kTick / 2);
    EXPECT_EQ(tcnto3(), 990u);
    wr(TCNTB(3), 500);
    EXPECT_EQ(tcnto3(), 990u) << "TCNTB alone does not touch the counter";
    rmw(TCON, 0, 0x20000);  // manual update with the timer still started
    EXPECT_EQ(tcnto3(), 500u);
    rmw(TCON, 0x20000, 0);
    const Picos loaded = 10 * kTick + kTick / 2;
    // The load at 10.5 ticks begins a new tick, so the first step comes at 11.5, not at 11 where
    // the old one was due, and zero at 510.5.
    at(loaded + kTick - 1);
    EXPECT_EQ(tcnto3(), 500u);
    at(loaded + kTick);
    EXPECT_EQ(tcnto3(), 499u);
    at(loaded + 500 * kTick);
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 1);
}

TEST_F(PwmTimersTest, TimersFreezeWhileTheirClockIsGatedOff) {
    constexpr Picos kTick = microseconds(100);
    const std::uint32_t clkcon = bench.clocks.clkcon;
    startTimer3(199, 0b0100, 2000);
    at(1000 * kTick + kTick / 2);
    bench.clocks.set(64'000'000, clkcon & ~kClkconPwmTimer);
    EXPECT_EQ(tcnto3(), 1000u);
    at(seconds(5));
    EXPECT_EQ(tcnto3(), 1000u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 0);

    // Back on: the half tick already elapsed is kept.
    bench.clocks.set(64'000'000, clkcon);
    const Picos on = seconds(5);
    at(on + kTick / 2 - 1);
    EXPECT_EQ(tcnto3(), 1000u);
    at(on + kTick / 2);
    EXPECT_EQ(tcnto3(), 999u);
    // After the step to 999 another 999 ticks remain, so the timer has counted for 1000.5 + 999.5
    // = 2000 ticks of open gate when it reaches 0.
    at(on + kTick / 2 + 999 * kTick - 1);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 0);
    at(on + kTick / 2 + 999 * kTick);
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 1);
}

TEST_F(PwmTimersTest, MclkChangeMidCountKeepsTheCountAndThePartialTick) {
    // Millisecond delay set-up: 1/2 of MCLK, so a tick is two MCLK cycles.
    startTimer3(0, 0b0000, 32'000);
    // The counter stands at 32,000 - 10,000 = 22,000 with one cycle of the current tick still to
    // go. The remainder is kept in cycles, not in time: that one cycle takes 31.25 ns at 32 MHz
    // instead of 15.625 ns.
    const Picos change = 10'000 * 2 * kMclk64Cycle + kMclk64Cycle;  // one cycle into a tick
    at(change);
    bench.clocks.set(32'000'000, bench.clocks.clkcon);
    EXPECT_EQ(tcnto3(), 22'000u);

    constexpr Picos kCycle32 = 31'250;
    at(change + kCycle32 - 1);
    EXPECT_EQ(tcnto3(), 22'000u);
    at(change + kCycle32);
    EXPECT_EQ(tcnto3(), 21'999u);
    const Picos zero = change + kCycle32 + 21'999 * 2 * kCycle32;
    at(zero - 1);
    EXPECT_EQ(tcnto3(), 1u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 0);
    at(zero);
    EXPECT_EQ(tcnto3(), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER3), 1);
}

TEST_F(PwmTimersTest, PrescalerChangeRetimesBothTimersThatShareIt) {
    constexpr Picos kTick = microseconds(100);
    // Timer 2 shares prescaler 1 with timer 3.
    wr(TCFG1, 0x4400);
    wr(TCNTB(2), 3000);
    wr(TCON, 0x2000);
    wr(TCON, 0x1000);
    // Timer 2 was started while prescaler 1 was still 0. This call sets it to 199 at the same
    // instant, so both timers tick at 100 us from time zero, and its read-modify-writes leave
    // timer 2's start bit alone.
    startTimer3(199, 0b0100, 0xFFFF);
    at(10 * kTick + kTick / 4);
    EXPECT_EQ(rd(TCNTO(2)), 2990u);
    EXPECT_EQ(tcnto3(), 0xFFFFu - 10);

    // Unlike a change of MCLK or of the gate, a prescaler change begins a new tick: the quarter
    // tick already passed is dropped, and both timers step a full 50 us later.
    rmw(TCFG0, 0xFF00, 99 << 8);  // 20 kHz: 50 us a tick
    const Picos change = bench.scheduler.now();
    EXPECT_EQ(rd(TCNTO(2)), 2990u);
    EXPECT_EQ(tcnto3(), 0xFFFFu - 10);
    at(change + microseconds(50) - 1);
    EXPECT_EQ(tcnto3(), 0xFFFFu - 10);
    at(change + microseconds(50));
    EXPECT_EQ(rd(TCNTO(2)), 2989u);
    EXPECT_EQ(tcnto3(), 0xFFFFu - 11);
    at(change + 2990 * microseconds(50));
    EXPECT_EQ(rd(TCNTO(2)), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER2), 1);
}

TEST_F(PwmTimersTest, DividerSettingsGiveTheirRates) {
    struct Case {
        std::uint32_t field;
        std::uint64_t mclkCyclesPerTick;
    };
    const Case cases[] = {{0b0000, 2}, {0b0001, 4}, {0b0010, 8}, {0b0011, 16}, {0b0100, 32}, {0b0111, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        wr(TCON, 0);
        wr(TCFG0, 2);  // prescaler 0 = 2: MCLK / 3
        wr(TCFG1, c.field);
        wr(TCNTB(0), 100);
        wr(TCON, 0x2);
        wr(TCON, 0x1);
        const Picos t0 = bench.scheduler.now();
        // Prescaler 2 divides by 3, so field 0000 gives 3 * 2 = 6 cycles, 93.75 ns a tick.
        // Checking at the seventh edge lets a small error in the rate add up; just before it six
        // steps are done, 100 - 6 = 94.
        const Picos tick = 3 * c.mclkCyclesPerTick * kMclk64Cycle;
        at(t0 + 7 * tick - 1);
        EXPECT_EQ(rd(TCNTO(0)), 94u);
        at(t0 + 7 * tick);
        EXPECT_EQ(rd(TCNTO(0)), 93u);
    }
}

TEST_F(PwmTimersTest, ExternalClockInputOfTimer4IsAFaultAndDoesNotCount) {
    wr(TCFG1, 0x00040000);  // timer 4: 01xx, the external clock
    wr(TCNTB(4), 10);
    wr(TCON, 0x00200000);
    EXPECT_TRUE(bench.diag.reports().empty()) << "selecting it alone is fine";
    wr(TCON, 0x00100000);
    ASSERT_EQ(bench.diag.reports().size(), 1u);
    EXPECT_EQ(bench.diag.reports()[0].severity, Severity::Fault);
    EXPECT_NE(bench.diag.reports()[0].text.find("not modelled"), std::string::npos);
    at(seconds(1));
    EXPECT_EQ(rd(TCNTO(4)), 10u);
    EXPECT_EQ(pulses(IrqSource::TIMER4), 0);
    bench.diag.clear();

    // Back to an internal divider, the timer counts.
    wr(TCFG1, 0x00030000);
    // The start bit has stayed set, so choosing divider 0011 is enough to make the timer count
    // from 1 s on. Ten ticks of 16 cycles take 2.5 us.
    at(seconds(1) + 10 * 16 * kMclk64Cycle);
    EXPECT_EQ(rd(TCNTO(4)), 0u);
    EXPECT_EQ(pulses(IrqSource::TIMER4), 1);
}

TEST_F(PwmTimersTest, EachRegisterSaysHowLongItsValueStays) {
    // Timer 3 at prescaler 1, divider 1/2: a step every 4 MCLK cycles, 62.5 ns.
    constexpr Picos kStep = 4 * kMclk64Cycle;
    struct Case {
        const char* what;
        std::function<void(PwmTimersTest&)> setUp;
        Picos tcnto3;  // the answer for TCNTO3, relative to the set-up's end
    };
    const Case cases[] = {
        {"after reset", [](PwmTimersTest&) {}, kNever},
        {"counting down", [](PwmTimersTest& t) { t.startTimer3(1, 0, 100); }, kStep},
        {"counting down, part way into a step",
         [](PwmTimersTest& t) {
             t.startTimer3(1, 0, 100);
             t.at(t.bench.scheduler.now() + 10 * kStep + kMclk64Cycle);
         },
         3 * kMclk64Cycle},
        {"stopped at 0 without a reload",
         [](PwmTimersTest& t) {
             t.startTimer3(1, 0, 3);
             t.at(t.bench.scheduler.now() + 5 * kStep);
         },
         kNever},
        {"at 0 with a reload to come",
         [](PwmTimersTest& t) {
             t.startTimer3(1, 0, 3);
             t.rmw(TCON, 0, 0x80000);  // auto-reload
             t.at(t.bench.scheduler.now() + 3 * kStep);
         },
         kStep},
        {"held by its start bit",
         [](PwmTimersTest& t) {
             t.startTimer3(1, 0, 100);
             t.at(t.bench.scheduler.now() + 7 * kStep);
             t.rmw(TCON, 0x10000, 0);
         },
         kNever},
        {"held by its clock gate",
         [](PwmTimersTest& t) {
             t.startTimer3(1, 0, 100);
             t.bench.clocks.set(t.bench.clocks.hz, t.bench.clocks.clkcon & ~kClkconPwmTimer);
         },
         kNever},
    };
    for (const Case& c : cases) {
        for (std::uint32_t reg : {TCNTO(3), TCNTB(3), TCON, TCFG0, TCNTO(2)}) {
            // The state is built afresh for each register. The gate bits are put back before the
            // timers are reset because the last case closes their gate; 0x7FF8 includes bit 3,
            // which opens it.
            bench.scheduler.reset();
            bench.clocks.clkcon = 0x7FF8;
            timers.reset();
            c.setUp(*this);
            const Picos end = bench.scheduler.now();
            // TCNTO3 is the one register here that changes by itself, as timer 2 is not started.
            // kNever is passed on unchanged, since adding the end time would make it another
            // value.
            const Picos expected = reg == TCNTO(3) && c.tcnto3 != kNever ? end + c.tcnto3 : kNever;
            testing::checkStableUntil(bench, timers, reg, expected,
                                      std::string(c.what) + ", " + std::string(timers.registerName(reg)));
        }
    }
    EXPECT_EQ(timers.stableUntil(TCNTO(3), 2), 0) << "a read that is reported";
}

}  // namespace
}  // namespace vuzo
