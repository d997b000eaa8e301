// BDMA0 moving sample arrays between RAM and the IIS model through a real
// bus, paced by the interface's requests, as the firmware programs both;
// every case with the interface eager and again lazy, wired as the board
// wires them.
#include "chip/bdma.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "bus/bus.h"
#include "chip/iis.h"
#include "support/fake_chip.h"
#include "support/stable_until_check.h"

namespace vuzo::testing {
namespace {

// Addresses are full bus addresses, not offsets: the tests go through the bus, and only the
// stability check subtracts Bdma::kBase. The second channel's block starts 0x20 after the first,
// which is why BDISRC1 is BDISRC0 + 0x20.
constexpr std::uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C;
constexpr std::uint32_t BDCSRC0 = 0x01F80010, BDCDES0 = 0x01F80014, BDCCNT0 = 0x01F80018;
constexpr std::uint32_t BDISRC1 = 0x01F80024;
constexpr std::uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C;
constexpr std::uint32_t IISFIF = 0x01D18010;

// The buffer address leaves the top four bits free, because the transfer registers keep mode
// fields there: 0x0C100000 | 0x50000000 gives 0x5C100000, and the current-address registers read
// back with the same top bits.
constexpr std::uint32_t kBuffer = 0x0C100000;
// One slot carries one 16-bit channel sample and a frame is a left and a right slot: 64 us a
// frame, or 15,625 frames a second. This holds for the IISPSR value written in SetUp, so changing
// that value shifts every expected time below.
constexpr Picos kSlot = microseconds(32);
constexpr Picos kFrame = 2 * kSlot;
constexpr std::uint32_t kClkconBdmaBit = 1u << 7;

// BDCON's STE field.
constexpr std::uint32_t kReady = 0x00, kRunning = 0x10, kTerminalCount = 0x20;

// The parameter is the value given to iis.setLazy. Expected values are the same in both modes,
// apart from a limit on slot events that is checked for the lazy one.
class BdmaTest : public ::testing::TestWithParam<bool> {
public:  // for the cases of a table to set the channel up
    // Members are built in this order and refer to the earlier ones: the bus takes the bench's
    // scheduler, both devices take its context, and the channel takes the bus for its transfers.
    // Reordering them would hand out references to objects not yet constructed.
    DeviceBench bench;
    Bus bus{bench.scheduler, bench.diag};
    Iis iis{bench.context};
    Bdma bdma{bench.context, bus};
    // Read this through sent(), not directly: in lazy mode frames that are already due may not
    // have been pushed yet.
    std::vector<StereoFrame> sent_;

    void SetUp() override {
        bus.attachSfr(Iis::kBase, iis);
        bus.attachSfr(Bdma::kBase, bdma);
        // The two models point at each other. The interface announces a change of its request, and
        // the channel in turn asks for the request's level, for a sync, and for the time of the
        // next request. Further down, the interface asks the channel for its quietUnits.
        iis.setDmaRequestListener([this] { bdma.requestChanged(); });
        bdma.connectRequest(
            Bdma::RequestSource::Iis, [this] { return iis.dmaRequest(); }, [this] { iis.sync(); },
            [this] { return iis.nextDmaRequestTime(); });
        iis.setFrameSink([this](std::int16_t l, std::int16_t r) { sent_.push_back({l, r}); });
        // This sink has no effect that depends on when it is called, so it always reports itself
        // quiet, and the lazy mode may deliver frames late.
        iis.setSinkQuiet([](bool, bool) { return true; });
        iis.setDmaQuietUnits([this] { return bdma.quietUnits(Bdma::RequestSource::Iis); });
        iis.setLazy(GetParam());
        set(IISPSR, 0x77);
    }

    const std::vector<StereoFrame>& sent() {
        iis.sync();
        return sent_;
    }

    void set(std::uint32_t address, std::uint32_t value) { bus.sfrWrite(address, value, 4); }
    std::uint32_t get(std::uint32_t address) { return bus.sfrRead(address, 4); }
    // The remaining byte count is the low 20 bits; the mask drops whatever else the register
    // holds.
    std::uint32_t count() { return get(BDCCNT0) & 0xFFFFF; }
    // Reads the interrupt bench and not a device register, so calling it does not itself bring a
    // lazy model up to date.
    int endInterrupts() const { return bench.irq.pulseCount(IrqSource::BDMA0); }

    // A sample array of `frames` frames in RAM, every sample different.
    std::vector<StereoFrame> storeSong(unsigned frames) {
        std::vector<StereoFrame> song;
        for (unsigned k = 0; k < frames; ++k) {
            // Left samples rise from 1000 and right ones fall from -2000, so frame 2 is {1002,
            // -2006}. None is zero, which keeps a song frame distinct from the empty frame of an
            // underrun. The right sample fits 16 bits up to k = 10256.
            const StereoFrame f{static_cast<std::int16_t>(1000 + k), static_cast<std::int16_t>(-2000 - 3 * k)};
            song.push_back(f);
            EXPECT_TRUE(bus.writeMemory(kBuffer + 4 * k, &f, 4));
        }
        return song;
    }

    // iis_playwav in DMA mode.
    void playwav(std::uint32_t buffer, std::uint32_t length, bool loop) {
        set(BDISRC0, buffer | 0x50000000);
        set(BDIDES0, 0x71D18010);
        set(BDCON0, 0);
        set(BDICNT0, length | (loop ? 0x44300000 : 0x44D00000));
        set(IISMOD, (0x9 & ~0xC0u) | 0x80);
        set(IISFCON, 0xA00);
        set(IISCON, 0x23);
    }

    // iis_recwav in DMA mode.
    void recwav(std::uint32_t buffer, std::uint32_t length) {
        set(BDISRC0, 0x71D18010);
        set(BDIDES0, buffer | 0x90000000);
        set(BDCON0, 0);
        set(BDICNT0, length | 0x44D00000);
        set(IISMOD, (0x9 & ~0xC0u) | 0x40);
        set(IISFCON, 0x500);
        set(IISCON, 0x13);
    }

    // Takes an absolute time, not a duration; cases that continue from the present add
    // scheduler.now() themselves.
    void advanceTo(Picos t) { bench.scheduler.advanceTo(t); }
};

TEST_P(BdmaTest, MovesTheArrayIntoTheIisCountingDownAndInterruptsAtTheEnd) {
    const auto song = storeSong(16);
    playwav(kBuffer, 64, false);

    // No time has passed yet: setting the start bit in IISCON fills the FIFO within the write
    // itself. Eight half-words are 16 bytes, so 48 remain and the source address has moved on by
    // 0x10.
    EXPECT_EQ(count(), 64u - 16u) << "the FIFO's 8 entries at once";
    EXPECT_EQ(get(BDCSRC0), 0x5C100010u);
    EXPECT_EQ(get(BDCDES0), 0x71D18010u) << "the destination stays on IISFIF";
    EXPECT_EQ(get(BDCON0), kRunning);
    EXPECT_EQ(get(BDICNT0), 0x44D00040u) << "reads as written";

    advanceTo(10 * kSlot);
    // Each slot frees one FIFO place, which the channel refills at once: 8 + 10 = 18 half-words
    // have left RAM, and 64 - 36 = 28 bytes remain.
    EXPECT_EQ(count(), 64u - 2 * (8 + 10));

    // The 32nd half-word leaves RAM when the 24th slot frees its place.
    advanceTo(24 * kSlot - 1);
    EXPECT_EQ(endInterrupts(), 0);
    EXPECT_EQ(count(), 2u);
    advanceTo(24 * kSlot);
    EXPECT_EQ(endInterrupts(), 1);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(get(BDCON0), kTerminalCount);
    EXPECT_EQ(get(BDCSRC0), 0x5C100040u);

    // Forty slots make 20 frames: 16 from the array and 4 that find the FIFO empty and go out as
    // zeros.
    advanceTo(20 * kFrame);
    ASSERT_EQ(sent().size(), 20u);
    // The size check above has already synced the model to this time, so these calls add no frame
    // and both iterators stay valid for the same vector.
    EXPECT_EQ(std::vector<StereoFrame>(sent().begin(), sent().begin() + 16), song);
    for (std::size_t k = 16; k < sent().size(); ++k) EXPECT_EQ(sent()[k], StereoFrame{}) << "underrun frame " << k;
    EXPECT_EQ(endInterrupts(), 1);
    EXPECT_TRUE(bench.diag.reports().empty()) << bench.diag.reports().front().text;
}

// Five frames are 10 half-words, not a multiple of the 8-entry FIFO, so the wrap to the start of
// the array falls in the middle of a FIFO's worth. Frame 22, the last one checked, must be
// song[2].
TEST_P(BdmaTest, AutoReloadRepeatsTheArrayWithoutInterrupts) {
    const auto song = storeSong(5);
    playwav(kBuffer, 20, true);
    advanceTo(23 * kFrame);
    ASSERT_EQ(sent().size(), 23u);
    for (std::size_t k = 0; k < sent().size(); ++k) EXPECT_EQ(sent()[k], song[k % 5]) << "frame " << k;
    EXPECT_EQ(endInterrupts(), 0);
    EXPECT_EQ(get(BDCON0), kRunning);
    EXPECT_EQ(iis.underruns(), 0u);
}

TEST_P(BdmaTest, AutoReloadWithTheEndInterruptRaisesItEveryPass) {
    storeSong(4);
    set(BDISRC0, kBuffer | 0x50000000);
    set(BDIDES0, 0x71D18010);
    set(BDICNT0, 16 | 0x44F00000);  // interrupt at the end, auto-reload
    set(IISMOD, 0x89);
    set(IISFCON, 0xA00);
    set(IISCON, 0x23);
    // A pass is 8 half-words, exactly one FIFO. The first pass ends during the start write; the 32
    // slots that follow move 32 more half-words, which are four further passes.
    advanceTo(4 * 4 * kFrame);
    EXPECT_EQ(endInterrupts(), 4 + 1) << "the FIFO holds one pass ahead of the line";
}

TEST_P(BdmaTest, HaltsWhileTheInterfaceIsStoppedAndGoesOnFromWhereItWas) {
    const auto song = storeSong(32);
    playwav(kBuffer, 128, false);
    // The pause falls 10 us into a slot, not on a boundary.
    advanceTo(5 * kFrame + microseconds(10));
    set(IISCON, get(IISCON) & ~1u);  // iis_pausewav
    const std::uint32_t held = count();
    const std::size_t sentBefore = sent().size();
    // Three milliseconds are more than 90 slots, enough to finish the 64 half-words if the channel
    // were still moving.
    advanceTo(bench.scheduler.now() + milliseconds(3));
    EXPECT_EQ(count(), held);
    EXPECT_EQ(sent().size(), sentBefore);
    EXPECT_EQ(get(BDCON0), kRunning) << "enabled, halted at its position";

    set(IISCON, get(IISCON) | 1u);  // iis_continuewav
    advanceTo(bench.scheduler.now() + 40 * kFrame);
    // Forty frames outlast what is left of the song, so zero frames may follow it; hence at least
    // 32, and only the first 32 are compared.
    ASSERT_GE(sent().size(), 32u);
    EXPECT_EQ(std::vector<StereoFrame>(sent().begin(), sent().begin() + 32), song);
    EXPECT_EQ(endInterrupts(), 1);
}

TEST_P(BdmaTest, InterruptModeTenInterruptsAfterEveryUnit) {
    storeSong(6);
    set(BDISRC0, kBuffer | 0x50000000);
    set(BDIDES0, 0x71D18010);
    set(BDICNT0, 24 | 0x44900000);
    set(IISMOD, 0x89);
    set(IISFCON, 0xA00);
    set(IISCON, 0x23);
    // The eight units of the first fill raise eight pulses before any time passes. The array has
    // 12 half-words, so four more follow, and the last unit raises no extra pulse for the end.
    EXPECT_EQ(endInterrupts(), 8);
    advanceTo(10 * kFrame);
    EXPECT_EQ(endInterrupts(), 12);
}

TEST_P(BdmaTest, WithItsClockGateOffTheChannelMovesNothing) {
    storeSong(64);
    playwav(kBuffer, 256, false);
    advanceTo(3 * kFrame);
    // The whole gate word is kept so that the later restore brings back exactly the earlier gates.
    const std::uint32_t clkcon = bench.clocks.clkcon;
    bench.clocks.set(bench.clocks.hz, clkcon & ~kClkconBdmaBit);
    const std::uint32_t held = count();
    // Ten frames need 20 samples and the FIFO holds 8, so it runs empty while the channel cannot
    // refill it.
    advanceTo(bench.scheduler.now() + 10 * kFrame);
    EXPECT_EQ(count(), held);
    EXPECT_GT(iis.underruns(), 0u) << "the FIFO ran dry";

    bench.clocks.set(bench.clocks.hz, clkcon);
    EXPECT_EQ(count(), held - 16) << "the FIFO refilled as soon as the clock came back";
    advanceTo(bench.scheduler.now() + 100 * kFrame);
    EXPECT_EQ(count(), 0u);
    EXPECT_EQ(endInterrupts(), 1);
}

TEST_P(BdmaTest, RecordsFromTheIisIntoRam) {
    int k = 0;
    // The source is called once a frame and numbers the frames, so the recording shows order and
    // channel: frame 3 is {3, -3}. It holds k by reference, so k has to live as long as time is
    // being advanced.
    iis.setReceiveSource([&] {
        ++k;
        return StereoFrame{static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k)};
    });
    recwav(kBuffer, 32);
    // Each channel arrives at the end of its slot: the 16th at the end of slot 16.
    advanceTo(17 * kSlot - 1);
    EXPECT_EQ(endInterrupts(), 0);
    advanceTo(17 * kSlot);
    EXPECT_EQ(endInterrupts(), 1);
    std::vector<std::int16_t> recorded(16);
    ASSERT_TRUE(bus.readMemory(kBuffer, recorded.data(), 32));
    EXPECT_EQ(recorded, (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 8, -8}));
    // In this direction the destination is the address that moves: 0x9C100000 plus the 32 bytes
    // recorded, with its mode bits kept.
    EXPECT_EQ(get(BDCDES0), 0x9C100020u);
    EXPECT_TRUE(bench.diag.reports().empty()) << bench.diag.reports().front().text;
}

TEST_P(BdmaTest, RegistersReadBackAndTheCurrentOnesAreReadOnly) {
    set(BDISRC0, 0x5C123456);
    set(BDIDES0, 0x71D18010);
    set(BDICNT0, 0xFFEFFFFF);  // everything but EN
    EXPECT_EQ(get(BDISRC0), 0x5C123456u);
    EXPECT_EQ(get(BDIDES0), 0x71D18010u);
    EXPECT_EQ(get(BDICNT0), 0xCCEFFFFFu) << "bits 29:28 and 25:24 are reserved";
    EXPECT_EQ(get(BDCON0), kReady);

    set(BDISRC1, 0x90000010);
    EXPECT_EQ(get(BDISRC1), 0x90000010u) << "BDMA1 has its own registers";
    EXPECT_EQ(get(BDISRC0), 0x5C123456u);

    // Writing a current register is reported without being a fault, so the count of reports is
    // compared as well.
    const std::size_t reports = bench.diag.reports().size();
    set(BDCSRC0, 0x12345678);
    EXPECT_EQ(bench.diag.reports().size(), reports + 1);
    EXPECT_FALSE(bench.diag.hasFaults());

    for (std::uint32_t a : {BDCON0, BDISRC0, BDIDES0, BDICNT0}) set(a, 0);  // bdma0_init
    EXPECT_EQ(get(BDCON0), kReady);
    EXPECT_EQ(get(BDCCNT0), 0u);
    // Offset 0x1C lies between the two channels' registers. This access comes last because it
    // leaves a fault behind, which would spoil the check for none above.
    bus.sfrRead(0x01F8001C, 4);
    EXPECT_TRUE(bench.diag.hasFaults()) << "no register there";
}

TEST_P(BdmaTest, CancelStopsTheChannelWhereItIs) {
    storeSong(32);
    playwav(kBuffer, 128, false);
    advanceTo(4 * kFrame);
    set(BDCON0, 0x3);
    const std::uint32_t held = count();
    EXPECT_EQ(get(BDCON0), kReady) << "the command clears itself";
    // Forty frames would be long enough for all 64 half-words, so an unchanged count shows that
    // the channel really stopped.
    advanceTo(40 * kFrame);
    EXPECT_EQ(count(), held);
    EXPECT_EQ(endInterrupts(), 0);
}

TEST_P(BdmaTest, RefusesSettingsItDoesNotModel) {
    // Each row differs from the accepted playback set-up 0x5C100000, 0x71D18010, 0x44D00040 in one
    // two-bit field. The first row, for example, turns bits 31:30 of the count register from 01
    // into 10.
    const struct { std::uint32_t isrc, ides, icnt; const char* what; } cases[] = {
        {kBuffer | 0x50000000, 0x71D18010, 0x84D00040, "UART requests"},
        {kBuffer | 0x50000000, 0x71D18010, 0x48D00040, "unit transfer mode"},
        {kBuffer | 0xD0000000, 0x71D18010, 0x44D00040, "unit size 11"},
        {kBuffer | 0x50000000, 0x31D18010, 0x44D00040, "direction 00"},
        {kBuffer | 0x40000000, 0x71D18010, 0x44D00040, "source address direction 00"},
    };
    storeSong(16);
    for (const auto& c : cases) {
        // Faults from the previous row are cleared first; at the end of the loop the interface is
        // stopped and its FIFO control zeroed, so every row starts from the same state.
        bench.diag.clear();
        set(BDISRC0, c.isrc);
        set(BDIDES0, c.ides);
        set(BDICNT0, c.icnt);
        set(IISMOD, 0x89);
        set(IISFCON, 0xA00);
        set(IISCON, 0x23);
        EXPECT_TRUE(bench.diag.hasFaults()) << c.what;
        EXPECT_EQ(get(BDCON0), kReady) << c.what;
        EXPECT_EQ((get(IISFCON) >> 4) & 0xF, 0u) << c.what << ": nothing moved";
        set(IISCON, 0);
        set(IISFCON, 0);
    }
}

TEST_P(BdmaTest, AUnitOutsideEveryMemoryStopsTheChannelWithAFault) {
    playwav(0x08000000, 64, false);
    // The first unit is tried as soon as playwav starts the interface, so the fault is there
    // without advancing time.
    EXPECT_TRUE(bench.diag.hasFaults());
    EXPECT_EQ(get(BDCON0), kReady);
}

TEST_P(BdmaTest, TheEndInterruptComesAtTheSlotOfTheLastUnitWithNothingReadOnTheWay) {
    storeSong(3000);
    playwav(kBuffer, 4 * 3000, false);
    // 6000 half-words, 8 at the start and one a slot after: the last leaves with slot 5992.
    advanceTo(5992 * kSlot - 1);
    EXPECT_EQ(endInterrupts(), 0);
    advanceTo(5992 * kSlot);
    EXPECT_EQ(endInterrupts(), 1);
    // This check precedes sent(), which syncs the interface. In lazy mode the interrupt must come
    // on time although the thousands of slots before it were not scheduled one by one.
    if (GetParam()) {
        EXPECT_LE(iis.slotEvents(), 2u) << "the slots before ran as events";
    }
    // 5992 slots are 2996 complete frames; the 8 half-words of the last 4 frames are still in the
    // FIFO.
    EXPECT_EQ(sent().size(), 2996u);
}

TEST_P(BdmaTest, EveryUnitGoesThroughTheBusAtItsOwnSlotWhenItCouldBeSeen) {
    // Units into RAM, a unit that reads a register, an interrupt per unit: each
    // is seen at once, so each slot runs when it falls.
    const auto song = storeSong(64);
    set(BDISRC0, kBuffer | 0x50000000);
    set(BDIDES0, 0x71D18010);
    set(BDICNT0, 256 | 0x44900000);  // an interrupt after every unit
    set(IISMOD, 0x89);
    set(IISFCON, 0xA00);
    set(IISCON, 0x23);
    // The loop looks only at the interrupt count, which syncs nothing, so units moved late in a
    // batch would show up as a missing pulse. Forty slots use 48 of the 128 half-words, so the end
    // is never reached.
    for (int k = 1; k <= 40; ++k) {
        advanceTo(k * kSlot);
        EXPECT_EQ(endInterrupts(), 8 + k) << "slot " << k;
    }
}

TEST_P(BdmaTest, EachRegisterSaysHowLongItsValueStays) {
    struct Case {
        const char* what;
        std::function<void(BdmaTest&)> setUp;
        Picos current;  // BDCSRC0, BDCCNT0, 10 us after the set-up
    };
    // The current registers change with each unit moved, so their value lasts until the next slot
    // while playing, and indefinitely once the channel is paused, finished or without its clock.
    const Case cases[] = {
        {"after reset", [](BdmaTest&) {}, kNever},
        {"playing",
         [](BdmaTest& t) {
             t.storeSong(100);
             t.playwav(kBuffer, 400, false);
         },
         kSlot},
        {"playing with the interface paused",
         [](BdmaTest& t) {
             t.storeSong(100);
             t.playwav(kBuffer, 400, false);
             t.advanceTo(5 * kSlot);
             t.set(IISCON, 0x22);
         },
         kNever},
        {"at the end of a single pass",
         [](BdmaTest& t) {
             // 32 bytes are 16 half-words: 8 go at the start and the last at slot 8, so the pass
             // is over by slot 9.
             t.storeSong(8);
             t.playwav(kBuffer, 32, false);
             t.advanceTo(9 * kSlot);
         },
         kNever},
        {"with its clock off",
         [](BdmaTest& t) {
             t.storeSong(100);
             t.playwav(kBuffer, 400, false);
             t.bench.clocks.set(t.bench.clocks.hz, t.bench.clocks.clkcon & ~kClkconBdmaBit);
         },
         kNever},
    };
    for (const Case& c : cases) {
        for (std::uint32_t reg : {BDCSRC0, BDCCNT0, BDISRC0, BDICNT0}) {
            BdmaTest& t = *this;
            // Everything is reset for each register as well as each case, so no check sees state
            // left by the one before. The gate word is restored too, since the last case clears
            // the channel's bit, and IISPSR must be written again after the interface's reset.
            t.bench.scheduler.reset();
            t.iis.reset();
            t.bdma.reset();
            t.bench.clocks.clkcon = 0x7FF8;
            t.set(IISPSR, 0x77);
            const Picos start = t.bench.scheduler.now();
            c.setUp(t);
            t.advanceTo(t.bench.scheduler.now() + microseconds(10));
            const bool moving = reg == BDCSRC0 || reg == BDCCNT0;
            // Now minus 10 us is the moment the set-up ended. For "playing" the next unit goes 32
            // us after that, so the value read here lasts another 22 us. The programmed registers
            // are expected never to change by themselves.
            const Picos expected = moving && c.current != kNever ? start + t.bench.scheduler.now() - microseconds(10) + c.current : kNever;
            checkStableUntil(t.bench, t.bdma, reg - Bdma::kBase, expected,
                             std::string(c.what) + ", " + std::string(t.bdma.registerName(reg - Bdma::kBase)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EagerAndLazy, BdmaTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lazy" : "Eager"; });

}  // namespace
}  // namespace vuzo::testing
