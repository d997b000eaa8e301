/*
 * Drives a Watchdog through its registers on simulated time and checks when it counts, interrupts
 * or resets the board. The fixture wires the device to a DeviceBench, whose scheduler supplies the
 * time and whose interrupt side counts pulses, while a callback counts board resets. Timing tests
 * program the registers, advance to one picosecond before an expected edge and then onto it, so a
 * count that comes early or late fails. Both counters build up over a test, so later checks expect
 * running totals.
 */
#include "chip/watchdog.h"

#include <gtest/gtest.h>

#include "support/fake_chip.h"

namespace vuzo {
namespace {

using testing::DeviceBench;

// WTCON fields
constexpr std::uint32_t kEnable = 1u << 5;
constexpr std::uint32_t kInterrupt = 1u << 2;
constexpr std::uint32_t kReset = 1u << 0;
// The field holds the divider less one: 63 divides by 64, and the reset value 0x80 divides by 129.
constexpr std::uint32_t prescaler(std::uint32_t p) { return p << 8; }
constexpr std::uint32_t clockSelect(std::uint32_t c) { return c << 3; }

class WatchdogTest : public ::testing::Test {
protected:
    std::uint32_t rd(std::uint32_t offset) {
        // No 16-bit register can hold this start value, so a read that succeeds without storing
        // anything cannot pass for a real count.
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(wdt.read(offset, 4, value)) << wdt.registerName(offset);
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(wdt.write(offset, value, 4)); }
    int interrupts() const { return bench.irq.pulseCount(IrqSource::WDT); }

    // 64 MHz, prescaler 63, /16: one count every 1024 cycles, 16 us.
    static constexpr Picos kTick = microseconds(16);
    // Stops the watchdog before loading it, so no tick falls between the writes and the final
    // enable begins a whole prescaler period. The count and the reload value are separate:
    // enabling does not copy WTDAT into WTCNT.
    void startCounting(std::uint32_t count, std::uint32_t reload, std::uint32_t extraBits) {
        wr(Watchdog::WTCON, 0);
        wr(Watchdog::WTDAT, reload);
        wr(Watchdog::WTCNT, count);
        wr(Watchdog::WTCON, prescaler(63) | clockSelect(0) | kEnable | extraBits);
    }

    DeviceBench bench;
    int boardResets = 0;
    // Declared last because it is built from the bench's context and its callback uses
    // boardResets; members are constructed in declaration order and destroyed in reverse.
    Watchdog wdt{bench.context, [this] { ++boardResets; }};
};

TEST_F(WatchdogTest, ResetValuesAndReadBack) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t reset;
        std::uint32_t written;
        std::uint32_t readBack;
    };
    // The read-back of 0xFF3D shows that bits 7, 6 and 1 of WTCON do not stick. WTCNT keeps the
    // low 16 bits of what is written.
    const Case cases[] = {
        {Watchdog::WTCON, 0x8021, 0xFFFFFFFF, 0xFF3D},
        {Watchdog::WTCON, 0x8021, 0x00000000, 0x0000},
        {Watchdog::WTDAT, 0x8000, 0xFFFFFFFF, 0xFFFF},
        {Watchdog::WTCNT, 0x8000, 0x12345678, 0x5678},
    };
    for (const Case& c : cases) {
        // Each case needs the reset values back, since the case before it has overwritten a
        // register.
        wdt.reset();
        EXPECT_EQ(rd(c.offset), c.reset) << wdt.registerName(c.offset);
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.readBack) << wdt.registerName(c.offset);
    }
    std::uint32_t value = 0;
    // A refused access returns false, so these go to the device directly; rd and wr would fail the
    // test.
    EXPECT_FALSE(wdt.read(0xC, 4, value));
    EXPECT_FALSE(wdt.write(Watchdog::WTCON, 0, 2));
}

TEST_F(WatchdogTest, AfterResetItRunsIntoABoardReset) {
    // 0x8000 counts of 129 * 16 cycles at 64 MHz: 1.056768 s.
    const Picos timeout = cyclesToPicos(0x8000ull * 129 * 16, 64'000'000);
    // Nothing has been written yet: the reset value of WTCON already has the enable and reset bits
    // set, so counting starts by itself.
    bench.scheduler.advanceTo(timeout - 1);
    EXPECT_EQ(boardResets, 0);
    EXPECT_EQ(rd(Watchdog::WTCNT), 1u);
    bench.scheduler.advanceTo(timeout);
    EXPECT_EQ(boardResets, 1);
    EXPECT_EQ(interrupts(), 0) << "the reset value leaves the interrupt off";
}

TEST_F(WatchdogTest, SwitchedOffItStops) {
    wr(Watchdog::WTCON, 0);
    bench.advance(seconds(5));
    EXPECT_EQ(rd(Watchdog::WTCNT), 0x8000u);
    EXPECT_EQ(boardResets, 0);
}

TEST_F(WatchdogTest, CountsDownOncePerPrescaledTick) {
    startCounting(1000, 1000, 0);
    bench.advance(10 * kTick - 1);
    EXPECT_EQ(rd(Watchdog::WTCNT), 991u);
    bench.advance(1);
    EXPECT_EQ(rd(Watchdog::WTCNT), 990u);

    // Stopping freezes the count; restarting resumes from it with a fresh prescaler.
    bench.advance(kTick / 2);
    wr(Watchdog::WTCON, prescaler(63));
    bench.advance(100 * kTick);
    EXPECT_EQ(rd(Watchdog::WTCNT), 990u);
    wr(Watchdog::WTCON, prescaler(63) | kEnable);
    bench.advance(kTick - 1);
    EXPECT_EQ(rd(Watchdog::WTCNT), 990u);
    bench.advance(1);
    EXPECT_EQ(rd(Watchdog::WTCNT), 989u);
}

TEST_F(WatchdogTest, DivisionFactorsAndPrescaler) {
    struct Case {
        std::uint32_t prescaler;
        std::uint32_t clockSelect;
        std::uint64_t cyclesPerCount;
    };
    const Case cases[] = {{0, 0, 16}, {0, 1, 32}, {0, 2, 64}, {0, 3, 128}, {0x80, 0, 129 * 16}, {0xFF, 3, 256 * 128}};
    for (const Case& c : cases) {
        wr(Watchdog::WTCON, 0);
        wr(Watchdog::WTCNT, 0xFFFF);
        wr(Watchdog::WTCON, prescaler(c.prescaler) | clockSelect(c.clockSelect) | kEnable);
        // Earlier cases have moved the clock on, so each edge is measured from the moment of
        // enabling. With prescaler 0 and select 0, seven counts take 112 cycles, or 1.75 us; one
        // picosecond earlier only six have passed.
        const Picos start = bench.scheduler.now();
        bench.scheduler.advanceTo(start + cyclesToPicos(7 * c.cyclesPerCount, 64'000'000) - 1);
        EXPECT_EQ(rd(Watchdog::WTCNT), 0xFFFFu - 6) << "prescaler " << c.prescaler << " select " << c.clockSelect;
        bench.scheduler.advanceTo(start + cyclesToPicos(7 * c.cyclesPerCount, 64'000'000));
        EXPECT_EQ(rd(Watchdog::WTCNT), 0xFFFFu - 7) << "prescaler " << c.prescaler << " select " << c.clockSelect;
    }
}

TEST_F(WatchdogTest, TimeOutInterruptsAndReloadsFromWtdat) {
    // Different values for count and reload tell the first period, 5 ticks, from the later ones of
    // 3.
    startCounting(5, 3, kInterrupt);
    bench.advance(5 * kTick - 1);
    EXPECT_EQ(interrupts(), 0);
    EXPECT_EQ(rd(Watchdog::WTCNT), 1u);
    bench.advance(1);
    EXPECT_EQ(interrupts(), 1);
    EXPECT_EQ(rd(Watchdog::WTCNT), 3u) << "reloaded at the time-out";
    EXPECT_EQ(boardResets, 0);

    // From now on the period is WTDAT's.
    bench.advance(3 * kTick - 1);
    EXPECT_EQ(interrupts(), 1);
    bench.advance(1);
    EXPECT_EQ(interrupts(), 2);
    // 30 ticks at 3 per period give 10 more interrupts on top of the 2 so far.
    bench.advance(30 * kTick);
    EXPECT_EQ(interrupts(), 12);
}

TEST_F(WatchdogTest, TimeOutResetsTheBoardWhenAsked) {
    startCounting(2, 2, kReset);
    bench.advance(2 * kTick);
    EXPECT_EQ(boardResets, 1);
    EXPECT_EQ(interrupts(), 0);

    // The callback only counts, so the watchdog is still running after the first time-out and is
    // programmed afresh. With both bits set, one time-out does both things.
    startCounting(2, 2, kReset | kInterrupt);
    bench.advance(2 * kTick);
    EXPECT_EQ(boardResets, 2);
    EXPECT_EQ(interrupts(), 1);
}

TEST_F(WatchdogTest, RewritingWtcntPostponesTheTimeOut) {
    startCounting(10, 10, kInterrupt);
    bench.advance(8 * kTick);
    // The count has fallen to 2 here, so the time-out was due at tick 10. The write moves it to
    // tick 18.
    wr(Watchdog::WTCNT, 10);  // the firmware's "kick"
    bench.advance(9 * kTick);
    EXPECT_EQ(interrupts(), 0);
    bench.advance(kTick);
    EXPECT_EQ(interrupts(), 1);
}

// A zero count neither wraps round to 65536 ticks nor fires at once. With a zero reload as well,
// it times out once per tick.
TEST_F(WatchdogTest, CountOfZeroTimesOutAtTheNextTick) {
    startCounting(0, 0, kInterrupt);
    bench.advance(kTick - 1);
    EXPECT_EQ(interrupts(), 0);
    bench.advance(1);
    EXPECT_EQ(interrupts(), 1);
    bench.advance(4 * kTick);
    EXPECT_EQ(interrupts(), 5);
}

TEST_F(WatchdogTest, FollowsAnMclkChangeFromTheMomentItHappens) {
    startCounting(10, 10, kInterrupt);
    bench.advance(4 * kTick + kTick / 2);  // 4.5 counts at 64 MHz
    bench.clocks.set(32'000'000, bench.clocks.clkcon);
    EXPECT_EQ(rd(Watchdog::WTCNT), 6u);
    // The half count left takes twice as long now, and so do the 5 after it.
    bench.advance(kTick - 1);
    // The remaining 512 cycles of the current count take 16 us at 32 MHz, which is one kTick; each
    // full count after that takes two.
    EXPECT_EQ(rd(Watchdog::WTCNT), 6u);
    bench.advance(1);
    EXPECT_EQ(rd(Watchdog::WTCNT), 5u);
    bench.advance(5 * 2 * kTick - 1);
    EXPECT_EQ(interrupts(), 0);
    bench.advance(1);
    EXPECT_EQ(interrupts(), 1);
}

TEST_F(WatchdogTest, ClkconGatesDoNotStopIt) {
    // The chip gives the watchdog no CLKCON bit: it runs on MCLK whatever the gates say.
    startCounting(10, 10, kInterrupt);
    bench.clocks.set(64'000'000, 0);
    bench.advance(10 * kTick);
    EXPECT_EQ(interrupts(), 1);
}

TEST_F(WatchdogTest, FrequentReadsDoNotSlowItDown) {
    // 51.2 MHz: an MCLK period of 19531.25 ps, so every read falls between edges.
    bench.clocks.set(51'200'000, bench.clocks.clkcon);
    startCounting(100, 100, kInterrupt);
    const Picos start = bench.scheduler.now();
    // 102400 cycles at 51.2 MHz are exactly 2 ms, so the expected end carries no rounding error of
    // its own.
    const Picos timeout = start + cyclesToPicos(100ull * 64 * 16, 51'200'000);
    // A step of 777 ns is about 39.78 cycles. Were the fraction lost at each read, the 2574 reads
    // would put the time-out back by some 2000 cycles, about two counts.
    while (bench.scheduler.now() + nanoseconds(777) < timeout) {
        bench.advance(nanoseconds(777));
        rd(Watchdog::WTCNT);
    }
    EXPECT_EQ(interrupts(), 0);
    bench.scheduler.advanceTo(timeout);
    EXPECT_EQ(interrupts(), 1);
}

}  // namespace
}  // namespace vuzo
