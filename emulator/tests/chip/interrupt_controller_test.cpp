/*
 * These tests drive an InterruptController through its register interface and through pulse and
 * setLevel, then check the pending bits, the IRQ and FIQ lines, and which source an acknowledge
 * hands out. The fixture gives each test a fresh scheduler, diagnostics log and controller, so no
 * state passes between tests. The usual path is to unmask, raise requests, acknowledge, which puts
 * a source in service, and then write its bit to I_ISPC, or F_ISPC for FIQ, to end the service.
 * Priority tests raise their requests before the first acknowledge, so that rank and not arrival
 * decides. Misuse is judged by the diagnostics: warnings only add reports, while faults also set
 * hasFaults.
 */
#include "chip/interrupt_controller.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {
namespace {

using IC = InterruptController;
using S = IrqSource;

constexpr std::uint32_t kGlobal = IC::kBitGlobal;

// The manual's default order, highest first.
const std::vector<S> kDefaultOrder{
    S::EINT0,  S::EINT1,  S::EINT2,  S::EINT3,  S::EINT4567, S::TICK,   S::ZDMA0,  S::ZDMA1,  S::BDMA0,
    S::BDMA1,  S::WDT,    S::UERR01, S::TIMER0, S::TIMER1,   S::TIMER2, S::TIMER3, S::TIMER4, S::TIMER5,
    S::URXD0,  S::URXD1,  S::IIC,    S::SIO,    S::UTXD0,    S::UTXD1,  S::RTC,    S::ADC,
};

class InterruptControllerTest : public ::testing::Test {
protected:
    // The marker value makes a read that fails without storing anything stand out, where a zero
    // could pass for a real register value.
    std::uint32_t rd(std::uint32_t offset) {
        std::uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(ic.read(offset, 4, value)) << ic.registerName(offset);
        return value;
    }
    void wr(std::uint32_t offset, std::uint32_t value) { EXPECT_TRUE(ic.write(offset, value, 4)); }

    // As the firmware leaves it: vectored IRQ on, FIQ off, everything unmasked.
    void openAll() {
        wr(IC::INTCON, 0x1);
        wr(IC::INTMSK, 0);
    }

    // Serves every pending request one after the other, as handlers that
    // acknowledge in I_ISPC would, and answers the order of service.
    std::vector<S> serveAll() {
        std::vector<S> served;
        // The size limit ends the loop after one entry too many if a source never clears, so the
        // comparison in the test fails instead of hanging.
        while (ic.irqLine() && served.size() <= kIrqSourceCount) {
            const S s = ic.acknowledgeIrq().source;
            served.push_back(s);
            // Without this write the source would stay in service and hold back everything ranked
            // below it, and the line would drop after the first round.
            wr(IC::I_ISPC, bitOf(s));
        }
        return served;
    }

    // Raises both requests before acknowledging, so the answer depends on rank alone. Call it
    // after openAll and with nothing else pending. Clearing both bits at the end removes the
    // loser's request too, which lets a table call this row after row.
    S winnerOf(S a, S b) {
        ic.pulse(a);
        ic.pulse(b);
        const S winner = ic.acknowledgeIrq().source;
        wr(IC::I_ISPC, bitOf(a) | bitOf(b));
        return winner;
    }

    // Members are constructed in the order declared: diag takes the scheduler and ic takes both,
    // so this order must stay.
    Scheduler scheduler;
    Diagnostics diag{scheduler};
    InterruptController ic{scheduler, diag};
};

TEST_F(InterruptControllerTest, ResetValuesAndReadBack) {
    struct Case {
        std::uint32_t offset;
        std::uint32_t reset;
        std::uint32_t written;  // 0: read-only, not written
        std::uint32_t readBack;
    };
    const Case cases[] = {
        {IC::INTCON, 0x7, 0xFFFFFFF1, 0x1},
        {IC::INTPND, 0x0, 0, 0},
        {IC::INTMOD, 0x0, 0xFFFFFFFF, 0x03FFFFFF},
        {IC::INTMSK, 0x07FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},  // bits 31..27 read back, masking nothing
        {IC::INTMSK, 0x07FFFFFF, 0xF8000000, 0xF8000000},
        {IC::I_PSLV, 0x1B1B1B1B, 0x1BE41B1B, 0x1BE41B1B},
        {IC::I_PMST, 0x1F1B, 0xFFFF1FE4, 0x1FE4},
        {IC::I_CSLV, 0x1B1B1B1B, 0, 0},
        {IC::I_CMST, 0x1B, 0, 0},
        {IC::I_ISPR, 0x0, 0, 0},
        {IC::F_ISPR, 0x0, 0, 0},
    };
    for (const Case& c : cases) {
        // Each row starts from reset, which lets INTMSK appear twice and still expect its reset
        // value both times.
        ic.reset();
        EXPECT_EQ(rd(c.offset), c.reset) << ic.registerName(c.offset);
        if (c.written == 0) continue;
        wr(c.offset, c.written);
        EXPECT_EQ(rd(c.offset), c.readBack) << ic.registerName(c.offset);
    }
    // Only faults are excluded here; a warning would not fail this check.
    EXPECT_FALSE(diag.hasFaults());

    std::uint32_t value = 0;
    // Refused accesses answer false: a read at 0x28, a write at 0x40 and a one-byte read of
    // INTMSK. They call ic directly because rd and wr expect success.
    EXPECT_FALSE(ic.read(0x28, 4, value));
    EXPECT_FALSE(ic.write(0x40, 0, 4));
    EXPECT_FALSE(ic.read(IC::INTMSK, 1, value));
}

TEST_F(InterruptControllerTest, CurrentPriorityRegistersFollowTheProgrammedOnes) {
    wr(IC::I_PSLV, 0xE41B1BE4);
    wr(IC::I_PMST, 0x1FE4);
    EXPECT_EQ(rd(IC::I_CSLV), 0xE41B1BE4u);
    // Only the low byte of I_PMST shows up here: 0x1FE4 gives 0xE4, just as the reset value 0x1F1B
    // gives 0x1B.
    EXPECT_EQ(rd(IC::I_CMST), 0xE4u);
}

TEST_F(InterruptControllerTest, MisusedRegistersWarnAndChangeNothing) {
    ic.pulse(S::TIMER0);
    wr(IC::INTPND, 0);
    wr(IC::I_ISPR, 0xFFFFFFFF);
    EXPECT_EQ(rd(IC::INTPND), bitOf(S::TIMER0));
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_EQ(rd(IC::I_ISPC), 0u);
    // One report each for the write to INTPND, the write to I_ISPR and the read of I_ISPC. The
    // reads of INTPND and I_ISPR just above are legitimate and add none.
    EXPECT_EQ(diag.reports().size(), 3u);
    EXPECT_FALSE(diag.hasFaults());
}

TEST_F(InterruptControllerTest, PendingBitsLatchWhetherMaskedOrNot) {
    ic.pulse(S::TIMER3);
    ic.pulse(S::URXD0);
    EXPECT_EQ(ic.pending(), bitOf(S::TIMER3) | bitOf(S::URXD0));
    EXPECT_FALSE(ic.irqLine()) << "all masked at reset";

    wr(IC::INTCON, 0x1);
    // Every bit is 1 except URXD0's and the global one, so URXD0 is the only source let through.
    wr(IC::INTMSK, ~bitOf(S::URXD0) & ~kGlobal);
    EXPECT_TRUE(ic.irqLine());
    EXPECT_EQ(ic.acknowledgeIrq().source, S::URXD0) << "TIMER3 ranks higher but is masked";
}

TEST_F(InterruptControllerTest, IrqLineNeedsSourceGlobalAndIntconI) {
    struct Case {
        std::uint32_t intcon;
        std::uint32_t intmsk;
        bool line;
    };
    // Leaves just EINT1's bit and the global bit at 0; the rows then set one of them again to show
    // that either is enough to hold the line off.
    const std::uint32_t open = ~(bitOf(S::EINT1) | kGlobal);
    const Case cases[] = {
        {0x1, open, true},
        {0x5, open, true},                       // non-vectored: still an IRQ
        {0x3, open, false},                      // I = 1: line off
        {0x1, open | kGlobal, false},            // BIT_GLOBAL masks everything
        {0x1, open | bitOf(S::EINT1), false},    // the source's own mask
    };
    // One pulse serves the whole table: no row acknowledges or clears it, so the request stays
    // pending and the line follows the registers as they are rewritten.
    ic.pulse(S::EINT1);
    for (const Case& c : cases) {
        wr(IC::INTCON, c.intcon);
        wr(IC::INTMSK, c.intmsk);
        EXPECT_EQ(ic.irqLine(), c.line) << "INTCON " << hex32(c.intcon) << " INTMSK " << hex32(c.intmsk);
        EXPECT_FALSE(ic.fiqLine());
    }
}

TEST_F(InterruptControllerTest, IspcClearsPendingAndInService) {
    openAll();
    ic.pulse(S::BDMA0);
    ic.pulse(S::TIMER1);
    ASSERT_EQ(ic.acknowledgeIrq().source, S::BDMA0);
    EXPECT_EQ(rd(IC::I_ISPR), bitOf(S::BDMA0));
    EXPECT_EQ(ic.pending() & bitOf(S::BDMA0), bitOf(S::BDMA0)) << "taking the IRQ does not clear INTPND";
    EXPECT_FALSE(ic.irqLine()) << "TIMER1 ranks below the source in service";

    // This one write ends the service and drops the pending bit together. TIMER1, which had been
    // waiting behind BDMA0, then raises the line without a new pulse.
    wr(IC::I_ISPC, bitOf(S::BDMA0));
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_EQ(ic.pending(), bitOf(S::TIMER1));
    EXPECT_TRUE(ic.irqLine());

    // The firmware's start-up clear.
    wr(IC::I_ISPC, 0xFFFFFFFF);
    EXPECT_EQ(ic.pending(), 0u);
    EXPECT_FALSE(ic.irqLine());
}

TEST_F(InterruptControllerTest, LevelSourceRependsWhileAsserted) {
    openAll();
    // setLevel holds the request up until it is called again with false, unlike pulse, which
    // latches a single request.
    ic.setLevel(S::EINT4567, true);
    ASSERT_EQ(ic.acknowledgeIrq().source, S::EINT4567);
    wr(IC::I_ISPC, bitOf(S::EINT4567));
    EXPECT_EQ(ic.pending(), bitOf(S::EINT4567)) << "still asserted: pending again at once";
    EXPECT_EQ(rd(IC::I_ISPR), 0u);
    EXPECT_TRUE(ic.irqLine());

    // Released: the latched bit stays until cleared, and then stays clear.
    ic.setLevel(S::EINT4567, false);
    EXPECT_EQ(ic.pending(), bitOf(S::EINT4567));
    wr(IC::I_ISPC, bitOf(S::EINT4567));
    EXPECT_EQ(ic.pending(), 0u);
    EXPECT_FALSE(ic.irqLine());

    // An edge source does not come back.
    ic.pulse(S::TIMER0);
    // The clear works without an acknowledge first: I_ISPC drops a pending bit whose source was
    // never in service.
    wr(IC::I_ISPC, bitOf(S::TIMER0));
    EXPECT_EQ(ic.pending(), 0u);
}

TEST_F(InterruptControllerTest, DefaultPriorityOrderAtResetValues) {
    openAll();
    // All sources are pending before the first acknowledge, so the order that comes out is the
    // controller's ranking.
    for (int s = 0; s < kIrqSourceCount; ++s) ic.pulse(static_cast<S>(s));
    EXPECT_EQ(serveAll(), kDefaultOrder);
}

TEST_F(InterruptControllerTest, PairsAtResetValues) {
    openAll();
    struct Case {
        S a, b, winner;
    };
    const Case cases[] = {
        {S::EINT1, S::EINT0, S::EINT0},      {S::EINT4567, S::EINT3, S::EINT3},   // programmable above fixed
        {S::TICK, S::ZDMA0, S::TICK},        {S::UERR01, S::TIMER0, S::UERR01},   // a group's fixed above the next group
        {S::TIMER5, S::URXD0, S::TIMER5},    {S::UTXD1, S::RTC, S::UTXD1},
        {S::ADC, S::RTC, S::RTC},            {S::ADC, S::EINT0, S::EINT0},
        {S::SIO, S::IIC, S::IIC},            {S::WDT, S::BDMA1, S::BDMA1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(winnerOf(c.a, c.b), c.winner) << static_cast<int>(c.a) << " vs " << static_cast<int>(c.b);
}

TEST_F(InterruptControllerTest, ReprogrammedSlaveAndMasterPriorities) {
    openAll();
    // mGA reversed (EINT3 rank 0 .. EINT0 rank 3); mGD: SIO, URXD0, URXD1, IIC.
    wr(IC::I_PSLV, 0xE41B1B6C);
    // Groups: mGD first, then mGC, mGB, mGA.
    wr(IC::I_PMST, 0x1FE4);
    for (int s = 0; s < kIrqSourceCount; ++s) ic.pulse(static_cast<S>(s));
    // Only the four programmable sources of a group change places. Its two fixed ones still follow
    // them, and RTC and ADC stay last whatever the group order.
    const std::vector<S> expected{
        S::SIO,    S::URXD0,  S::URXD1,  S::IIC,    S::UTXD0,    S::UTXD1,                 // mGD
        S::TIMER0, S::TIMER1, S::TIMER2, S::TIMER3, S::TIMER4,   S::TIMER5,                // mGC
        S::ZDMA0,  S::ZDMA1,  S::BDMA0,  S::BDMA1,  S::WDT,      S::UERR01,                // mGB
        S::EINT3,  S::EINT2,  S::EINT1,  S::EINT0,  S::EINT4567, S::TICK,                  // mGA
        S::RTC,    S::ADC,
    };
    EXPECT_EQ(serveAll(), expected);
    // Both values give each rank once per group, so neither write warns.
    EXPECT_TRUE(diag.reports().empty());
}

TEST_F(InterruptControllerTest, DuplicateRanksWarnAndKeepListOrder) {
    openAll();
    wr(IC::I_PSLV, 0x001B1B1B);  // all four of mGA at rank 0
    EXPECT_EQ(diag.reports().size(), 1u);
    // EINT1 wins although it is pulsed second, so a tie is settled by the default order and not by
    // arrival.
    EXPECT_EQ(winnerOf(S::EINT2, S::EINT1), S::EINT1);
}

TEST_F(InterruptControllerTest, RotatingPriorityWarnsOnceAndStaysFixed) {
    openAll();
    wr(IC::I_PMST, 0x0F1B);
    // This write clears more of the bits above the low byte than the one before, yet adds no
    // second report.
    wr(IC::I_PMST, 0x001B);
    EXPECT_EQ(diag.reports().size(), 1u);
    EXPECT_EQ(winnerOf(S::EINT1, S::EINT0), S::EINT0);
    EXPECT_EQ(winnerOf(S::EINT1, S::EINT0), S::EINT0) << "a rotating slave would now favour EINT1";
}

TEST_F(InterruptControllerTest, InServiceSourceBlocksLowerButNotHigher) {
    openAll();
    ic.pulse(S::TIMER2);
    ASSERT_EQ(ic.acknowledgeIrq().source, S::TIMER2);

    ic.pulse(S::TIMER3);
    // TIMER2's pending bit is still set from the first pulse, so this request merges into it and
    // is not counted separately.
    ic.pulse(S::TIMER2);  // its own new request waits too
    EXPECT_FALSE(ic.irqLine());

    ic.pulse(S::ZDMA1);
    ASSERT_TRUE(ic.irqLine());
    EXPECT_EQ(ic.acknowledgeIrq().source, S::ZDMA1);
    EXPECT_EQ(rd(IC::I_ISPR), bitOf(S::TIMER2) | bitOf(S::ZDMA1));
    // ZDMA1 now blocks as well, and the requests still pending, TIMER2 and TIMER3, rank below it.
    EXPECT_FALSE(ic.irqLine());

    wr(IC::I_ISPC, bitOf(S::ZDMA1));
    EXPECT_FALSE(ic.irqLine()) << "TIMER2 still in service";
    // Clears TIMER2's in-service bit and, with its pending bit, the second pulse too. That is why
    // serveAll finds only TIMER3.
    wr(IC::I_ISPC, bitOf(S::TIMER2));
    EXPECT_EQ(serveAll(), std::vector<S>{S::TIMER3});
}

TEST_F(InterruptControllerTest, AcknowledgeTellsVectoredFromNonVectored) {
    openAll();
    ic.pulse(S::EINT1);
    const IC::IrqAck vectored = ic.acknowledgeIrq();
    EXPECT_TRUE(vectored.vectored);
    EXPECT_EQ(vectored.source, S::EINT1);
    wr(IC::I_ISPC, bitOf(S::EINT1));

    // 0x5 differs from the 0x1 of openAll in bit 2 alone, which selects non-vectored mode. The
    // source is still named and still enters I_ISPR.
    wr(IC::INTCON, 0x5);
    ic.pulse(S::RTC);
    const IC::IrqAck plain = ic.acknowledgeIrq();
    EXPECT_FALSE(plain.vectored);
    EXPECT_EQ(plain.source, S::RTC);
    EXPECT_EQ(rd(IC::I_ISPR), bitOf(S::RTC));
}

TEST_F(InterruptControllerTest, AcknowledgeWithoutARequestIsAFault) {
    openAll();
    ic.acknowledgeIrq();
    EXPECT_TRUE(diag.hasFaults());
}

TEST_F(InterruptControllerTest, IntmodRoutesASourceToFiq) {
    wr(IC::INTCON, 0x0);  // IRQ and FIQ both on
    wr(IC::INTMSK, 0);
    // Moves TIMER4 to the FIQ side before it is raised; the request then shows on the FIQ line and
    // not on the IRQ line.
    wr(IC::INTMOD, bitOf(S::TIMER4));
    ic.pulse(S::TIMER4);
    EXPECT_TRUE(ic.fiqLine());
    EXPECT_FALSE(ic.irqLine());

    wr(IC::INTCON, 0x1);
    EXPECT_FALSE(ic.fiqLine()) << "F = 1";
    wr(IC::INTCON, 0x0);
    wr(IC::INTMSK, kGlobal);
    EXPECT_FALSE(ic.fiqLine()) << "BIT_GLOBAL";
    wr(IC::INTMSK, 0);

    EXPECT_EQ(ic.acknowledgeFiq(), S::TIMER4);
    EXPECT_EQ(rd(IC::F_ISPR), bitOf(S::TIMER4));
    // TIMER4 is still pending, but being in service holds its own line down, as on the IRQ side.
    EXPECT_FALSE(ic.fiqLine());

    // IRQ sources are served meanwhile; I_ISPC does not touch the FIQ source.
    ic.pulse(S::ADC);
    EXPECT_TRUE(ic.irqLine());
    // All ones clears ADC, an IRQ source, while TIMER4 keeps both its pending and its in-service
    // bit until F_ISPC is written.
    wr(IC::I_ISPC, 0xFFFFFFFF);
    EXPECT_EQ(ic.pending(), bitOf(S::TIMER4));
    EXPECT_EQ(rd(IC::F_ISPR), bitOf(S::TIMER4));

    wr(IC::F_ISPC, bitOf(S::TIMER4));
    EXPECT_EQ(ic.pending(), 0u);
    EXPECT_EQ(rd(IC::F_ISPR), 0u);
}

TEST_F(InterruptControllerTest, WakeRequestIgnoresTheCoreLinesButNotTheMasks) {
    ic.pulse(S::TICK);
    EXPECT_FALSE(ic.wakeRequest());
    wr(IC::INTMSK, ~bitOf(S::TICK));  // BIT_GLOBAL still set
    EXPECT_FALSE(ic.wakeRequest());
    // Both the source's own bit and the global bit must be 0 before a wake is asked for; INTCON
    // plays no part.
    wr(IC::INTMSK, ~(bitOf(S::TICK) | kGlobal));
    EXPECT_TRUE(ic.wakeRequest());
    EXPECT_FALSE(ic.irqLine()) << "INTCON I is still 1 from reset";

    wr(IC::INTCON, 0x1);
    ASSERT_TRUE(ic.irqLine());
    ic.acknowledgeIrq();
    EXPECT_TRUE(ic.wakeRequest()) << "pending and unmasked, even while in service";
    // Clearing the pending bit is what ends the wake request; the acknowledge before it did not.
    wr(IC::I_ISPC, bitOf(S::TICK));
    EXPECT_FALSE(ic.wakeRequest());
}

}  // namespace
}  // namespace vuzo
