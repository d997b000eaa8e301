/*
 * Exercises a Gpio from both of its sides: register reads and writes as firmware makes them, and
 * pin levels driven or released as a board does. The checks follow a level on its way out, from
 * the PCON mode through the output latch or the board's drive to PDAT, the pin listeners and, for
 * port G, the external interrupt requests. EINT1 and EINT2 go out on request lines of their own,
 * while EINT6 and EINT7 go through EXTINTPND to one shared line. Pin modes, drives and pending
 * bits persist between accesses, so the tables that change them reset the device before a row, and
 * the order of writes inside a case matters.
 */
#include "chip/gpio.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "support/fake_chip.h"

namespace vuzo {
namespace {

using testing::DeviceBench;
using Port = Gpio::Port;

// GoogleTest builds a new fixture for each test, so modes, drives and interrupt counts don't leak
// from one test into the next; inside a table loop that has to be done by hand.
class GpioTest : public ::testing::Test {
protected:
    std::uint32_t rd(std::uint32_t offset) {
        // The odd start value makes a refused read stand out: if read() stores nothing, the
        // caller's comparison sees 0xDEADBEEF instead of a plausible 0.
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(gpio.read(offset, 4, value)) << gpio.registerName(offset);
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(gpio.write(offset, value, 4)); }

    // PGn in its EINT function with its pull-up on, as the keypad and button drivers set it.
    void takeEint(unsigned n, unsigned mode) {
        // A pull-up is on when its bit is 0, so the bit is cleared here; setting it would switch
        // the pull-up off.
        wr(Gpio::PUPG, rd(Gpio::PUPG) & ~(1u << n));
        // The EINT function is 0b11 in the pin's two-bit field, so OR alone is enough whatever was
        // there: for n = 1 it sets bits 3:2, that is 0xC.
        wr(Gpio::PCONG, rd(Gpio::PCONG) | (0x3u << (2 * n)));
        // EXTINT has a nibble per line, which is cleared first so that bits of an earlier mode
        // don't mix in; n = 7 with mode 2 gives 0x20000000. The other nibbles are kept, so the
        // helper can be called for several pins in turn.
        wr(Gpio::EXTINT, (rd(Gpio::EXTINT) & ~(0xFu << (4 * n))) | (mode << (4 * n)));
    }

    // The bench is declared before the device because the device is built from its context and
    // must be destroyed first.
    DeviceBench bench;
    Gpio gpio{bench.context};
};

TEST_F(GpioTest, ResetValuesAndReadBackMaskedToImplementedBits) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t reset;
        std::uint32_t allOnesReadBack;
    };
    // The last column is the mask of bits that hold a written 1. PCONF keeps 22 bits, five two-bit
    // fields and four three-bit ones. EXTINT drops the top bit of each nibble, and EXTINTPND reads
    // 0 because writing ones there clears bits.
    const Case cases[] = {
        {Gpio::PCONA, 0x3FF, 0x3FF},       {Gpio::PCONB, 0x7FF, 0x7FF},
        {Gpio::PCONC, 0xAAAAAAAA, 0xFFFFFFFF}, {Gpio::PUPC, 0x0, 0xFFFF},
        {Gpio::PCOND, 0x0, 0xFFFF},         {Gpio::PUPD, 0x0, 0xFF},
        {Gpio::PCONE, 0x0, 0x3FFFF},        {Gpio::PUPE, 0x0, 0x1FF},
        {Gpio::PCONF, 0x0, 0x3FFFFF},       {Gpio::PUPF, 0x0, 0x1FF},
        {Gpio::PCONG, 0x0, 0xFFFF},         {Gpio::PUPG, 0x0, 0xFF},
        {Gpio::SPUCR, 0x4, 0x7},            {Gpio::EXTINT, 0x0, 0x77777777},
        {Gpio::EXTINTPND, 0x0, 0x0},
    };
    for (const Case& c : cases) {
        gpio.reset();
        EXPECT_EQ(rd(c.offset), c.reset) << gpio.registerName(c.offset);
        wr(c.offset, 0xFFFFFFFF);
        EXPECT_EQ(rd(c.offset), c.allOnesReadBack) << gpio.registerName(c.offset);
    }

    std::uint32_t value = 0;
    // An offset with no register and a half-word write are both refused through the return value
    // alone; neither may raise a fault.
    EXPECT_FALSE(gpio.read(0x58, 4, value));
    EXPECT_FALSE(gpio.write(Gpio::PDATB, 0, 2));
    EXPECT_FALSE(bench.diag.hasFaults());
}

TEST_F(GpioTest, PdatReadsPinLevelsAndWritesTheLatch) {
    struct Case {
        Port port;
        std::uint32_t pdat;
        std::uint32_t pinsMask;
    };
    const Case cases[] = {
        {Port::A, Gpio::PDATA, 0x3FF}, {Port::B, Gpio::PDATB, 0x7FF}, {Port::C, Gpio::PDATC, 0xFFFF},
        {Port::D, Gpio::PDATD, 0xFF},  {Port::E, Gpio::PDATE, 0x1FF}, {Port::F, Gpio::PDATF, 0x1FF},
        {Port::G, Gpio::PDATG, 0xFF},
    };
    for (const Case& c : cases) {
        // At reset no pin is an output: undriven, they all read high whatever the latch.
        EXPECT_EQ(rd(c.pdat), c.pinsMask);
        // A write reaches the latch cut to the port's width, so port A keeps 0x278 of 0x12345678,
        // while PDAT goes on showing the pins at 0x3FF.
        wr(c.pdat, 0x12345678);
        EXPECT_EQ(gpio.outputLatch(c.port), 0x12345678 & c.pinsMask);
        EXPECT_EQ(rd(c.pdat), c.pinsMask);
    }
}

TEST_F(GpioTest, FirmwarePortSetupAndTheFatalErrorFlashing) {
    // port_init's order for port B: data first, so the outputs start high.
    wr(Gpio::PDATB, 0xFFFFFFFF);
    // In port B a 0 bit makes an output and a 1 bit selects the function. 0x14F has bits 0 to 3, 6
    // and 8 set, which leaves pins 4, 5, 7, 9 and 10 as outputs.
    wr(Gpio::PCONB, 0x14F);
    EXPECT_EQ(rd(Gpio::PDATB), 0x7FFu);
    EXPECT_TRUE(gpio.pinLevel(Port::B, 9));
    EXPECT_TRUE(gpio.pinLevel(Port::B, 10));

    wr(Gpio::PDATB, 0x0);  // both LEDs lit, the other outputs low too
    EXPECT_FALSE(gpio.pinLevel(Port::B, 9));
    EXPECT_FALSE(gpio.pinLevel(Port::B, 10));
    EXPECT_FALSE(gpio.pinLevel(Port::B, 4));
    EXPECT_TRUE(gpio.pinLevel(Port::B, 6)) << "nGCS1 is a function pin, not the latch";
    // The outputs read their latch, now 0, and the function pins read high with nothing driving
    // them. The result therefore has the same bits as the value in PCONB.
    EXPECT_EQ(rd(Gpio::PDATB), 0x14Fu);

    wr(Gpio::PDATB, 0x600);
    EXPECT_TRUE(gpio.pinLevel(Port::B, 9));
    EXPECT_TRUE(gpio.pinLevel(Port::B, 10));

    // Pins 0 to 4 have two-bit fields and pin 5 onwards three-bit ones, starting at bit 10. In
    // 0x2555 that gives 01 at bit 8 for PF4, 001 at bit 10 for PF5, 001 at bit 13 for PF6 and 0
    // for PF7.
    wr(Gpio::PCONF, 0x2555);
    EXPECT_EQ(gpio.pinFunction(Port::F, 4), 0x1u);
    EXPECT_EQ(gpio.pinFunction(Port::F, 5), 0x1u);
    EXPECT_EQ(gpio.pinFunction(Port::F, 6), 0x1u);
    EXPECT_EQ(gpio.pinFunction(Port::F, 7), 0x0u);
    // The raw field value means different things by port: 1 is a function in port B's one-bit
    // field but an output in port F.
    EXPECT_EQ(gpio.pinFunction(Port::B, 6), 0x1u);
    EXPECT_EQ(gpio.pinFunction(Port::B, 9), 0x0u);
}

TEST_F(GpioTest, PinLevelByModeDriveAndPullUp) {
    struct Case {
        Port port;
        unsigned pin;
        std::uint32_t pconOffset;
        std::uint32_t pcon;
        std::uint32_t pupOffset;  // 0: the port has no pull-ups
        bool pullUpOn;
        bool latch;
        std::optional<bool> drive;
        bool level;
    };
    const Case cases[] = {
        // An output shows its latch, whatever the board does.
        {Port::C, 3, Gpio::PCONC, 0x1u << 6, Gpio::PUPC, false, false, true, false},
        {Port::C, 3, Gpio::PCONC, 0x1u << 6, Gpio::PUPC, false, true, false, true},
        {Port::A, 0, Gpio::PCONA, 0x0, 0, false, false, std::nullopt, false},
        // An input shows the board's drive, and reads high when nothing drives it.
        {Port::C, 3, Gpio::PCONC, 0x0, Gpio::PUPC, true, true, false, false},
        {Port::C, 3, Gpio::PCONC, 0x0, Gpio::PUPC, false, false, true, true},
        {Port::C, 3, Gpio::PCONC, 0x0, Gpio::PUPC, true, false, std::nullopt, true},
        {Port::C, 3, Gpio::PCONC, 0x0, Gpio::PUPC, false, false, std::nullopt, true},
        // PF6's three-bit field: 001 output, 000 input.
        {Port::F, 6, Gpio::PCONF, 0x1u << 13, Gpio::PUPF, false, false, true, false},
        {Port::F, 6, Gpio::PCONF, 0x0, Gpio::PUPF, false, true, false, false},
        // A function pin, EINT1 here, reads like an input.
        {Port::G, 1, Gpio::PCONG, 0x3u << 2, Gpio::PUPG, true, true, false, false},
        {Port::G, 1, Gpio::PCONG, 0x3u << 2, Gpio::PUPG, true, false, std::nullopt, true},
        {Port::A, 9, Gpio::PCONA, 0x200, 0, false, false, false, false},
    };
    for (const Case& c : cases) {
        gpio.reset();
        // The drive is set while the pin is still in its reset mode, so the expected level has to
        // come from the state at the end and not from the order in which it was reached.
        gpio.drive(c.port, c.pin, c.drive);
        wr(c.pconOffset, c.pcon);
        // Ports without pull-ups have 0 in this column and skip the write. For the others a
        // cleared bit turns the pull-up on, so just this pin's bit is 0.
        if (c.pupOffset != 0) wr(c.pupOffset, c.pullUpOn ? ~(1u << c.pin) : 0xFFFFFFFF);
        // Each port used in the table has its PDAT in the word after its PCON.
        const std::uint32_t pdat = c.pconOffset + 4;
        wr(pdat, c.latch ? 0xFFFFFFFF : 0);
        EXPECT_EQ(gpio.pinLevel(c.port, c.pin), c.level)
            << "P" << static_cast<char>('A' + static_cast<int>(c.port)) << c.pin << " PCON " << hex32(c.pcon);
        EXPECT_EQ((rd(pdat) >> c.pin) & 1u, c.level ? 1u : 0u);
        // The pin is let go here, so the next row doesn't depend on whether reset() also forgets
        // what the board drives.
        gpio.drive(c.port, c.pin, std::nullopt);
    }
}

TEST_F(GpioTest, ListenersHearEveryLevelChangeWhateverItsCause) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> first, second, portG;
    gpio.onPinsChanged(Port::B, [&](std::uint32_t o, std::uint32_t n) { first.emplace_back(o, n); });
    gpio.onPinsChanged(Port::B, [&](std::uint32_t o, std::uint32_t n) { second.emplace_back(o, n); });
    gpio.onPinsChanged(Port::G, [&](std::uint32_t o, std::uint32_t n) { portG.emplace_back(o, n); });

    wr(Gpio::PDATB, 0x7FF);
    EXPECT_TRUE(first.empty()) << "latch of pins that are not outputs: no level change";
    // The latch already holds ones, so turning these pins into outputs keeps them high and no
    // listener is called. Had PDATB been left at 0, this write itself would have been a level
    // change.
    wr(Gpio::PCONB, 0x14F);
    wr(Gpio::PDATB, 0x5FF);  // PB9 low
    wr(Gpio::PDATB, 0x5FF);  // nothing new
    ASSERT_EQ(first.size(), 1u);
    // A listener gets the whole port before and after the change, not the pin that moved: 0x7FF to
    // 0x5FF is bit 9 falling.
    EXPECT_EQ(first[0], std::make_pair(0x7FFu, 0x5FFu));
    EXPECT_EQ(second, first);

    gpio.drive(Port::G, 6, false);  // input at reset: the board's level shows
    gpio.drive(Port::G, 6, false);
    wr(Gpio::PCONG, 0x1u << 12);    // PG6 output, latch 0: still low
    wr(Gpio::PDATG, 0xFF);          // latch high wins over the board
    // Four accesses give two changes: the repeated drive and the switch to an output with latch 0
    // both leave PG6 low.
    ASSERT_EQ(portG.size(), 2u);
    EXPECT_EQ(portG[0], std::make_pair(0xFFu, 0xBFu));
    EXPECT_EQ(portG[1], std::make_pair(0xBFu, 0xFFu));
    EXPECT_TRUE(bench.diag.reports().empty());
}

TEST_F(GpioTest, EveryExtintModeOnEint1) {
    struct Case {
        unsigned mode;
        int pulses;
        std::array<bool, 4> heldLevel;  // after each step of the sequence below
    };
    // The undriven pin starts high, so the steps low, high, low, released contain two falling and
    // two rising edges. Level modes hold the request line and give no pulse; edge modes pulse and
    // leave the line down, hence the empty level lists.
    const Case cases[] = {
        {0, 0, {true, false, true, false}},  // low level
        {1, 0, {false, true, false, true}},  // high level
        {2, 2, {}}, {3, 2, {}},              // falling edge
        {4, 2, {}}, {5, 2, {}},              // rising edge
        {6, 4, {}}, {7, 4, {}},              // both edges
    };
    const std::array<std::optional<bool>, 4> steps{false, true, false, std::nullopt};
    for (const Case& c : cases) {
        gpio.reset();
        // The counts are cleared after the device's reset, so that pulses of the previous mode are
        // not added to this one's.
        bench.irq = {};
        takeEint(1, c.mode);
        for (unsigned i = 0; i < steps.size(); ++i) {
            gpio.drive(Port::G, 1, steps[i]);
            EXPECT_EQ(bench.irq.level(IrqSource::EINT1), c.heldLevel[i]) << "mode " << c.mode << " step " << i;
        }
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT1), c.pulses) << "mode " << c.mode;
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT0) + bench.irq.pulseCount(IrqSource::EINT4567), 0);
    }
}

TEST_F(GpioTest, EveryExtintModeOnEint7WithExtintpndClearing) {
    struct Step {
        // The first flag is taken right after the pin moves, the second after a 1 has been written
        // to the pending bit. They show whether the bit was latched and whether a level still
        // present sets it again.
        bool pendingAfterChange;
        bool pendingAfterClear;
    };
    struct Case {
        unsigned mode;
        std::array<Step, 4> steps;
    };
    // Sequence: driven low, driven high, driven low, released (high through the pull-up).
    const Case cases[] = {
        {0, {{{true, true}, {true, false}, {true, true}, {true, false}}}},      // low level: back while low
        {1, {{{true, false}, {true, true}, {true, false}, {true, true}}}},      // high level (already held before)
        {2, {{{true, false}, {false, false}, {true, false}, {false, false}}}},  // falling
        {3, {{{true, false}, {false, false}, {true, false}, {false, false}}}},
        {4, {{{false, false}, {true, false}, {false, false}, {true, false}}}},  // rising
        {5, {{{false, false}, {true, false}, {false, false}, {true, false}}}},
        {6, {{{true, false}, {true, false}, {true, false}, {true, false}}}},    // both
        {7, {{{true, false}, {true, false}, {true, false}, {true, false}}}},
    };
    const std::array<std::optional<bool>, 4> drives{false, true, false, std::nullopt};
    // Pending bits are numbered from EINT4, so EINT7 is bit 3.
    constexpr std::uint32_t kEint7 = 1u << 3;
    for (const Case& c : cases) {
        gpio.reset();
        takeEint(7, c.mode);
        // Drops whatever the set-up latched. In mode 1 the pin is already high, so the bit comes
        // straight back, which is why that row expects it pending even after the pin is driven
        // low.
        wr(Gpio::EXTINTPND, 0xFFFFFFFF);
        for (unsigned i = 0; i < drives.size(); ++i) {
            gpio.drive(Port::G, 7, drives[i]);
            EXPECT_EQ((rd(Gpio::EXTINTPND) & kEint7) != 0, c.steps[i].pendingAfterChange) << "mode " << c.mode << " step " << i;
            // The shared request line has to follow the pending bit at both points, after the pin
            // change and after the clear.
            EXPECT_EQ(bench.irq.level(IrqSource::EINT4567), c.steps[i].pendingAfterChange);
            wr(Gpio::EXTINTPND, kEint7);
            EXPECT_EQ((rd(Gpio::EXTINTPND) & kEint7) != 0, c.steps[i].pendingAfterClear) << "mode " << c.mode << " step " << i;
            EXPECT_EQ(bench.irq.level(IrqSource::EINT4567), c.steps[i].pendingAfterClear);
        }
        EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT4567), 0) << "EINT4567 is a level request";
        EXPECT_EQ(rd(Gpio::EXTINTPND) & ~kEint7, 0u);
    }
}

TEST_F(GpioTest, Eint4567StaysAssertedUntilEveryBitIsCleared) {
    takeEint(6, 0x2);
    takeEint(7, 0x2);
    gpio.drive(Port::G, 6, false);  // left button
    gpio.drive(Port::G, 7, false);  // right button
    // EINT6 is bit 2 and EINT7 bit 3, so the two falling edges together give 0x4 | 0x8 = 0xC on
    // one request line.
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0xCu);
    wr(Gpio::EXTINTPND, 0x4);       // the left button's handler clears only its own bit
    EXPECT_EQ(rd(Gpio::EXTINTPND), 0x8u);
    EXPECT_TRUE(bench.irq.level(IrqSource::EINT4567));
    wr(Gpio::EXTINTPND, 0x8);
    EXPECT_FALSE(bench.irq.level(IrqSource::EINT4567));
}

TEST_F(GpioTest, EdgesCountOnlyWhileThePinIsInItsEintFunction) {
    wr(Gpio::EXTINT, 0x22222222);  // all falling, as port_init sets them
    wr(Gpio::PCONG, 0x5555);       // all outputs, latch 0: PG1 low
    gpio.drive(Port::G, 1, false);
    gpio.drive(Port::G, 1, true);
    wr(Gpio::PDATG, 0xFF);
    wr(Gpio::PDATG, 0x00);          // an output falling is no EINT
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT1), 0);

    // The keypad pulls EINT1 low before the driver takes the pin, an output still high:
    // the level falls as the pin enters the function, which is no edge.
    wr(Gpio::PDATG, 0xFF);
    gpio.drive(Port::G, 1, false);
    ASSERT_TRUE(gpio.pinLevel(Port::G, 1));
    // PG1's field goes from 01 to 11, making the register 0x555D, and its level now comes from the
    // board instead of the latch. The edge detector must not take that fall for a signal.
    wr(Gpio::PCONG, 0x5555 | (0x3u << 2));
    ASSERT_FALSE(gpio.pinLevel(Port::G, 1));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT1), 0);
    gpio.drive(Port::G, 1, true);
    gpio.drive(Port::G, 1, false);
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT1), 1);

    // Leaving the function while the level changes is none either.
    gpio.drive(Port::G, 1, true);
    // While PG1 is in its function the latch doesn't show, so the pin stays high here and falls
    // when the next write makes it an output.
    wr(Gpio::PDATG, 0x00);
    wr(Gpio::PCONG, 0x5555);  // output with latch 0: low
    ASSERT_FALSE(gpio.pinLevel(Port::G, 1));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT1), 1);
}

TEST_F(GpioTest, LeavingALevelModeDropsTheRequest) {
    takeEint(2, 0x0);
    gpio.drive(Port::G, 2, false);
    EXPECT_TRUE(bench.irq.level(IrqSource::EINT2));
    // The pin is still low, so it is the mode change alone that must withdraw the request;
    // switching back to mode 0 raises it again without any movement of the pin.
    wr(Gpio::EXTINT, 0x2u << 8);  // falling edge now
    EXPECT_FALSE(bench.irq.level(IrqSource::EINT2));
    wr(Gpio::EXTINT, 0x0);
    EXPECT_TRUE(bench.irq.level(IrqSource::EINT2));
    // As an input the pin still reads low, but outside its EINT function it may not hold the
    // request.
    wr(Gpio::PCONG, 0);  // back to an input
    EXPECT_FALSE(bench.irq.level(IrqSource::EINT2));
    EXPECT_EQ(bench.irq.pulseCount(IrqSource::EINT2), 0);
}

TEST_F(GpioTest, UseWithTheGpioClockOffWarnsOncePerOffPeriod) {
    // Bit 10 is the GPIO's clock gate here: 0x080 has it off and 0x480 on. Two accesses in the
    // first off period give one report, the access with the clock on gives none, and the second
    // off period adds one more.
    bench.clocks.clkcon = 0x080;
    rd(Gpio::PDATG);
    wr(Gpio::PDATG, 0);
    EXPECT_EQ(bench.diag.reports().size(), 1u);
    bench.clocks.clkcon = 0x480;
    rd(Gpio::PDATG);
    bench.clocks.clkcon = 0x080;
    rd(Gpio::PDATG);
    EXPECT_EQ(bench.diag.reports().size(), 2u);
    EXPECT_FALSE(bench.diag.hasFaults());
}

TEST_F(GpioTest, BoardNamingAPinThePortLacksIsAFault) {
    gpio.drive(Port::A, 10, true);
    EXPECT_TRUE(bench.diag.hasFaults());
    // Clearing the first fault lets the second check prove that pinLevel() raises one by itself.
    // Port G ends at pin 7, and a missing pin reads as low.
    bench.diag.clear();
    EXPECT_FALSE(gpio.pinLevel(Port::G, 8));
    EXPECT_TRUE(bench.diag.hasFaults());
}

}  // namespace
}  // namespace vuzo
