// The IIS interface on its own: registers written, emulated time stepped,
// frames observed at the sink and FIFO flags read back. Every case runs with
// a slot event each slot and again lazily, with the sink and the DMA side
// saying that nothing they do is seen until the test looks (a sync).
#include "chip/iis.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_chip.h"
#include "support/stable_until_check.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kClkconIisBit = 1u << 14;
constexpr Picos kFrame = microseconds(64);  // 15,625 frames a second
constexpr Picos kSlot = kFrame / 2;

// The time is the device's slotTime() and not the scheduler's clock, since a lazy device may hand
// a frame over long after its slot.
struct SentFrame {
    Picos time;
    StereoFrame frame;
};

// A device as a case sets it up, eager or lazy as the case's parameter says.
void makeLazy(Iis& device, bool lazy) {
    // Both answers are given in eager mode too, so the two variants differ in nothing but the
    // setLazy() flag.
    device.setSinkQuiet([](bool, bool) { return true; });
    device.setDmaQuietUnits([] { return Iis::kUnbounded; });
    device.setLazy(lazy);
}

class IisTest : public ::testing::TestWithParam<bool> {
public:  // for the cases of a table to set the device up
    DeviceBench bench;
    Iis iis{bench.context};
    std::vector<SentFrame> sent_;
    std::uint16_t next_ = 0;

    void SetUp() override {
        iis.setFrameSink([this](std::int16_t l, std::int16_t r) { sent_.push_back({iis.slotTime(), {l, r}}); });
        makeLazy(iis, GetParam());
    }

    // Brings the device up to the present before the list is looked at; reading sent_ directly
    // could miss frames a lazy device still holds back.
    const std::vector<SentFrame>& sent() {
        iis.sync();
        return sent_;
    }
    // The DMA side: fills the FIFO while the interface asks.
    void feedFromDma() {
        // Pushes until the request drops, which happens when the FIFO is full. The entries count
        // up from 0, so frame k must be {2k, 2k + 1}, and any entry lost or sent twice breaks the
        // rest of the sequence.
        iis.setDmaRequestListener([this] {
            while (iis.dmaRequest()) push(next_++);
        });
    }
    // The next value to push is also the number pushed so far, as long as a case stays below
    // 65,536 entries.
    unsigned moved() {
        iis.sync();
        return next_;
    }

    // A failed assertion in a helper leaves the helper only; the test goes on and has the failure
    // recorded.
    void set(std::uint32_t offset, std::uint32_t value) { ASSERT_TRUE(iis.write(offset, value, 4)); }
    std::uint32_t get(std::uint32_t offset) {
        std::uint32_t value = 0;
        EXPECT_TRUE(iis.read(offset, 4, value));
        return value;
    }
    // IISFCON holds the transmit count in bits 7:4 and the receive count in bits 3:0. There is no
    // sync() here on purpose of the check: the register read itself has to give the current count
    // in lazy mode too.
    unsigned txCount() { return (get(Iis::IISFCON) >> 4) & 0xF; }
    unsigned rxCount() { return get(Iis::IISFCON) & 0xF; }
    void push(std::uint16_t entry) { ASSERT_TRUE(iis.write(Iis::IISFIF, entry, 4)); }

    // iis_init(IIS_POLLING): transmit and receive, FIFOs in processor access, running.
    void startPolling() {
        set(Iis::IISPSR, 0x77);
        set(Iis::IISMOD, 0x9 | 0xC0);
        set(Iis::IISFCON, 0x300);
        set(Iis::IISCON, 0x03);
    }
    // iis_playwav's IIS part in DMA mode.
    void startDmaPlayback() {
        set(Iis::IISPSR, 0x77);
        set(Iis::IISMOD, 0x89);
        set(Iis::IISFCON, 0xA00);
        set(Iis::IISCON, 0x23);
    }
};

TEST_P(IisTest, ResetValuesAndReadBack) {
    EXPECT_EQ(get(Iis::IISCON), 0x100u) << "right channel index, both FIFO flags 0";
    EXPECT_EQ(get(Iis::IISMOD), 0u);
    EXPECT_EQ(get(Iis::IISPSR), 0u);
    EXPECT_EQ(get(Iis::IISFCON), 0u);

    set(Iis::IISMOD, 0xFFFFFFFF);
    EXPECT_EQ(get(Iis::IISMOD), 0x1FFu);
    set(Iis::IISPSR, 0xFFFF);
    EXPECT_EQ(get(Iis::IISPSR), 0xFFu);
    set(Iis::IISFCON, 0xFFFF);
    // Only the upper nibble, the access and enable bits, keeps what is written.
    EXPECT_EQ(get(Iis::IISFCON), 0xF00u) << "the counts are read only";
    set(Iis::IISCON, 0x1FC);  // everything but enable and prescaler
    // The write carries bits 8 to 6 as ones, yet the read gives 0x17C: bit 7 stays 0 because the
    // transmit FIFO is empty.
    EXPECT_EQ(get(Iis::IISCON), 0x13Cu | 0x40u) << "read-only bits ignored; the enabled receive FIFO is not full";

    std::uint32_t value = 0;
    EXPECT_FALSE(iis.read(Iis::IISCON, 2, value)) << "control registers are word registers";
    EXPECT_TRUE(iis.read(Iis::IISFIF, 2, value)) << "the FIFO entry takes half-words";
    EXPECT_FALSE(iis.read(0x14, 4, value));
}

TEST_P(IisTest, FrameRateFollowsMclkPrescalerAAndTheMasterClockSetting) {
    // The upper nibble of IISPSR, A, sets the frame rate and the lower one, B, the codec clock.
    // For 0x77 both divide by 16: 64 MHz / 16 is 4 MHz, and at 256 clocks a frame that makes
    // 15,625 frames a second, or 64 us each. With 0xF9, A divides by 15 for 60 us a frame and B by
    // 3.
    const struct {
        std::uint32_t mclk, iispsr, iismod;
        Picos framePeriod;
        unsigned framesInOneSecond;
        double codecClockHz;
    } cases[] = {
        {64'000'000, 0x77, 0x89, microseconds(64), 15'625, 4'000'000},   // the firmware's setting
        {64'000'000, 0x77, 0x8D, microseconds(96), 10'416, 4'000'000},   // 384 fs
        {64'000'000, 0x33, 0x89, microseconds(32), 31'250, 8'000'000},   // code 3 divides by 8
        {51'200'000, 0x77, 0x89, microseconds(80), 12'500, 3'200'000},
        {64'000'000, 0x80, 0x89, microseconds(4), 250'000, 32'000'000},  // A: code 8 divides by 1; B: code 0 by 2
        {64'000'000, 0xF9, 0x89, microseconds(60), 16'666, 64'000'000 / 3.0},  // 15 and 3
    };
    for (const auto& c : cases) {
        DeviceBench b;
        // The clock is set before the device is built, so the device never sees the bench's
        // default rate.
        b.clocks.hz = c.mclk;
        Iis device{b.context};
        std::vector<Picos> times;
        device.setFrameSink([&](std::int16_t, std::int16_t) { times.push_back(device.slotTime()); });
        makeLazy(device, GetParam());
        device.write(Iis::IISPSR, c.iispsr, 4);
        device.write(Iis::IISMOD, c.iismod, 4);
        device.write(Iis::IISFCON, 0x200, 4);
        device.write(Iis::IISCON, 0x3, 4);
        b.advance(seconds(1));
        device.sync();
        const std::string what = "IISPSR " + hex32(c.iispsr) + " IISMOD " + hex32(c.iismod);
        // A frame counts once its second slot is over, so the number is rounded down: one second
        // holds 10,416 whole periods of 96 us.
        ASSERT_EQ(times.size(), c.framesInOneSecond) << what;
        EXPECT_EQ(times.front(), c.framePeriod) << what;
        // The last frame must lie at an exact multiple of the period; a rounding error in each
        // slot would have added up by then.
        EXPECT_EQ(times.back(), c.framePeriod * times.size()) << what;
        EXPECT_DOUBLE_EQ(device.frameRateHz(), 1e12 / static_cast<double>(c.framePeriod)) << what;
        EXPECT_DOUBLE_EQ(device.codecClockHz(), c.codecClockHz) << what;
        EXPECT_TRUE(b.diag.reports().empty()) << what;
    }
}

TEST_P(IisTest, FifoFlagsAndCountsAsThePollingFirmwareReadsThem) {
    int received = 0;
    iis.setReceiveSource([&] {
        ++received;
        return StereoFrame{static_cast<std::int16_t>(100 * received), static_cast<std::int16_t>(-100 * received)};
    });
    startPolling();
    EXPECT_EQ(get(Iis::IISCON) & 0x1C0, 0x140u) << "transmit FIFO empty, receive FIFO not full, right channel";

    for (std::uint16_t i = 1; i <= 3; ++i) push(i);
    EXPECT_EQ(get(Iis::IISCON) & 0x80, 0x80u) << "transmit FIFO not empty";
    EXPECT_EQ(txCount(), 3u);
    for (std::uint16_t i = 4; i <= 8; ++i) push(i);
    EXPECT_EQ(txCount(), 8u);
    // The FIFO holds eight entries. One more is dropped with a report, and the eight already
    // queued are untouched.
    push(9);
    EXPECT_EQ(txCount(), 8u) << "a ninth entry is lost";
    EXPECT_EQ(bench.diag.reports().size(), 1u);

    bench.advance(kSlot);  // the first slot: left
    EXPECT_EQ(txCount(), 7u);
    EXPECT_EQ(get(Iis::IISCON) & 0x100, 0u) << "left channel";
    // The receive side runs one slot behind: after n slots the FIFO has been given n - 1 entries,
    // while the transmit side has taken n.
    EXPECT_EQ(rxCount(), 0u) << "the left channel is still arriving";
    bench.advance(kSlot);
    EXPECT_EQ(txCount(), 6u);
    EXPECT_EQ(get(Iis::IISCON) & 0x100, 0x100u);
    EXPECT_EQ(rxCount(), 1u);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].frame, (StereoFrame{1, 2}));
    EXPECT_EQ(sent()[0].time, kFrame);

    // Nine slots in total. The receive side has put in eight entries, exactly filling the FIFO
    // without an overrun, and the transmit side ran out of its eight one slot earlier.
    bench.advance(7 * kSlot);
    EXPECT_EQ(rxCount(), 8u);
    EXPECT_EQ(get(Iis::IISCON) & 0x40, 0u) << "receive FIFO full";
    EXPECT_EQ(txCount(), 0u);
    EXPECT_EQ(get(Iis::IISCON) & 0x80, 0u) << "transmit FIFO empty";

    std::vector<std::int16_t> read;
    for (int i = 0; i < 4; ++i) {
        std::uint32_t value = 0;
        ASSERT_TRUE(iis.read(Iis::IISFIF, 4, value));
        read.push_back(static_cast<std::int16_t>(value));
    }
    EXPECT_EQ(read, (std::vector<std::int16_t>{100, -100, 200, -200}));
    EXPECT_EQ(rxCount(), 4u);
    EXPECT_EQ(get(Iis::IISCON) & 0x40, 0x40u);
    EXPECT_EQ(iis.overruns(), 0u);
    EXPECT_EQ(iis.underruns(), 1u) << "the ninth slot found the FIFO empty";
}

TEST_P(IisTest, ThePollingFirmwaresFramesComeOutInOrder) {
    // iis_putSample: wait while the transmit FIFO is not empty, then write.
    const auto putSample = [&](std::int16_t ch0, std::int16_t ch1) {
        // Each entry waits for an empty FIFO, so at most one is queued at a time. The next must
        // arrive before the coming slot, which polling every 0.7 us against slots of 32 us leaves
        // ample time for.
        for (std::int16_t ch : {ch0, ch1}) {
            while (get(Iis::IISCON) & 0x80) bench.advance(nanoseconds(700));
            push(static_cast<std::uint16_t>(ch));
        }
    };
    startPolling();
    for (int k = 0; k < 50; ++k) putSample(static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k));
    bench.advance(kFrame);
    // Running on past the last sample may send a further frame, so the count is a lower bound.
    ASSERT_GE(sent().size(), 50u);
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(sent()[k].frame, (StereoFrame{static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k)})) << k;
        // The exact times show that no slot found the FIFO empty in between; a late entry would
        // have moved all later frames.
        EXPECT_EQ(sent()[k].time, (k + 1) * kFrame) << k;
    }
}

TEST_P(IisTest, DmaRequestAssertedWhileTheEnabledTransmitFifoHasRoom) {
    feedFromDma();
    EXPECT_FALSE(iis.dmaRequest());
    set(Iis::IISPSR, 0x77);
    set(Iis::IISMOD, 0x89);
    set(Iis::IISFCON, 0xA00);
    EXPECT_FALSE(iis.dmaRequest()) << "the interface is off";
    set(Iis::IISCON, 0x03);
    EXPECT_FALSE(iis.dmaRequest()) << "transmit DMA requests are off";
    set(Iis::IISCON, 0x23);
    // The listener runs inside the register write that turns the requests on, so the FIFO is full
    // without any time passing.
    EXPECT_EQ(moved(), 8u) << "filled at once";
    EXPECT_EQ(txCount(), 8u);

    bench.advance(10 * kFrame);
    // Ten frames are twenty slots, and each slot frees one place that is refilled at once, which
    // is why the FIFO never runs empty.
    EXPECT_EQ(moved(), 8u + 20u) << "one entry a slot";
    ASSERT_EQ(sent().size(), 10u);
    for (unsigned k = 0; k < 10; ++k)
        EXPECT_EQ(sent()[k].frame, (StereoFrame{std::int16_t(2 * k), std::int16_t(2 * k + 1)}));

    set(Iis::IISFCON, 0x200);  // processor access
    // The transmit FIFO stays enabled and still sends, but nothing refills it now, so one slot
    // takes it from eight entries to seven.
    bench.advance(kSlot);
    EXPECT_FALSE(iis.dmaRequest());
    EXPECT_EQ(txCount(), 7u);
    EXPECT_EQ(iis.underruns(), 0u);
}

TEST_P(IisTest, StoppingHoldsTheChannelPositionAndTheSlotPhase) {
    feedFromDma();
    startDmaPlayback();
    bench.advance(3 * kFrame + kSlot + microseconds(10));  // 10 us into a left slot
    ASSERT_EQ(sent().size(), 3u);
    set(Iis::IISCON, 0x22);  // iis_pausewav
    EXPECT_FALSE(iis.dmaRequest());
    // Taken after the stop, so that the comparison below shows whether anything was moved during
    // the pause.
    const unsigned movedWhenStopped = moved();
    bench.advance(milliseconds(5));
    EXPECT_EQ(sent().size(), 3u);
    EXPECT_EQ(moved(), movedWhenStopped);
    EXPECT_EQ(txCount(), 8u) << "the FIFO keeps what it holds";

    const Picos restart = bench.scheduler.now();
    set(Iis::IISCON, 0x23);  // iis_continuewav
    bench.advance(kSlot);
    ASSERT_EQ(sent().size(), 4u);
    // 10 us of the 32 us slot had passed before the stop, so the fourth frame is complete 22 us
    // after the restart. Starting the slot over would make it 32 us.
    EXPECT_EQ(sent()[3].time, restart + kSlot - microseconds(10)) << "the rest of the slot first";
    bench.advance(10 * kFrame);
    for (unsigned k = 0; k < sent().size(); ++k)
        EXPECT_EQ(sent()[k].frame, (StereoFrame{std::int16_t(2 * k), std::int16_t(2 * k + 1)})) << "frame " << k;
}

TEST_P(IisTest, WithItsClockGateOffTheInterfaceStandsStill) {
    feedFromDma();
    startDmaPlayback();
    bench.advance(2 * kFrame + microseconds(5));
    ASSERT_EQ(sent().size(), 2u);
    const std::uint32_t clkcon = bench.clocks.clkcon;
    // Closing the gate acts like a pause: the 5 us already spent in the frame are kept, and the
    // next frame is complete 59 us after the clock returns.
    bench.clocks.set(bench.clocks.hz, clkcon & ~kClkconIisBit);
    EXPECT_FALSE(iis.dmaRequest());
    EXPECT_EQ(iis.frameRateHz(), 0.0);
    EXPECT_EQ(iis.codecClockHz(), 0.0);
    bench.advance(milliseconds(2));
    EXPECT_EQ(sent().size(), 2u);

    const Picos back = bench.scheduler.now();
    bench.clocks.set(bench.clocks.hz, clkcon);
    bench.advance(kFrame);
    ASSERT_EQ(sent().size(), 3u);
    EXPECT_EQ(sent()[2].time, back + kFrame - microseconds(5));
    for (unsigned k = 0; k < sent().size(); ++k)
        EXPECT_EQ(sent()[k].frame, (StereoFrame{std::int16_t(2 * k), std::int16_t(2 * k + 1)}));
}

TEST_P(IisTest, AnMclkChangeKeepsTheElapsedCyclesAndRetimesTheRest) {
    startPolling();
    bench.advance(kFrame + microseconds(16));  // half way through a left slot
    ASSERT_EQ(sent().size(), 1u);
    // At 64 MHz a slot is 2048 cycles, of which 1024 have passed. The other 1024 take 32 us at 32
    // MHz and the following slot 64 us, so the frame ends 96 us after the change, and the ones
    // after it are 128 us apart.
    bench.clocks.set(32'000'000, bench.clocks.clkcon);
    const Picos changed = bench.scheduler.now();
    bench.advance(seconds(1) / 100);
    ASSERT_GE(sent().size(), 3u);
    // The other half of the left slot and the right slot, at half speed.
    EXPECT_EQ(sent()[1].time, changed + 2 * (microseconds(16) + kSlot));
    EXPECT_EQ(sent()[2].time - sent()[1].time, 2 * kFrame);
}

TEST_P(IisTest, WritingIismodStartsAFreshFrame) {
    startPolling();
    // 35 us into the frame. If the write didn't restart it, the frame would end 29 us later
    // instead of a full 64 us.
    bench.advance(kSlot + microseconds(3));
    ASSERT_EQ(get(Iis::IISCON) & 0x100, 0u) << "in a left slot";
    const Picos written = bench.scheduler.now();
    set(Iis::IISMOD, 0xC9);
    EXPECT_EQ(get(Iis::IISCON) & 0x100, 0x100u);
    bench.advance(kFrame);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].time, written + kFrame) << "a whole left and right slot from the write";
}

TEST_P(IisTest, ClearingAFifoEnableEmptiesItAndADisabledFifoTakesNothing) {
    startPolling();
    push(1);
    push(2);
    set(Iis::IISFCON, 0x100);
    EXPECT_EQ(txCount(), 0u);
    push(3);
    EXPECT_EQ(txCount(), 0u);
    EXPECT_EQ(bench.diag.reports().size(), 1u) << "a write into the disabled FIFO is reported";
    set(Iis::IISFCON, 0x300);
    bench.advance(kFrame);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].frame, (StereoFrame{0, 0}));
    EXPECT_EQ(iis.underruns(), 2u);
}

TEST_P(IisTest, ClocklessSettingsLeaveTheInterfaceStillWithAWarning) {
    const struct { std::uint32_t iismod, iiscon; } cases[] = {
        {0x189, 0x03},  // slave: nothing on the board drives the clocks
        {0x089, 0x01},  // prescaler off
    };
    for (const auto& c : cases) {
        DeviceBench b;
        Iis device{b.context};
        int frames = 0;
        device.setFrameSink([&](std::int16_t, std::int16_t) { ++frames; });
        makeLazy(device, GetParam());
        device.write(Iis::IISMOD, c.iismod, 4);
        device.write(Iis::IISFCON, 0x200, 4);
        device.write(Iis::IISCON, c.iiscon, 4);
        b.advance(milliseconds(1));
        device.sync();
        EXPECT_EQ(frames, 0) << hex32(c.iismod);
        // One warning for the whole millisecond, not one for each slot that fails to come.
        ASSERT_EQ(b.diag.reports().size(), 1u) << hex32(c.iismod);
        EXPECT_EQ(b.diag.reports()[0].severity, Severity::Warning);
    }
}

TEST_P(IisTest, EightBitChannelsAreNotModelled) {
    set(Iis::IISMOD, 0x81);
    set(Iis::IISCON, 0x03);
    // A channel width the model lacks is a fault, where the settings without a clock above give
    // just a warning.
    EXPECT_TRUE(bench.diag.hasFaults());
}

TEST_P(IisTest, EachRegisterSaysHowLongItsValueStays) {
    // An answer of 0 means the value can't be relied on at all, so a poll loop on it may not be
    // skipped ahead.
    EXPECT_EQ(iis.stableUntil(Iis::IISFIF, 4), 0) << "a read pops";
    EXPECT_EQ(iis.stableUntil(Iis::IISCON, 2), 0) << "a read that is reported";
    struct Case {
        const char* what;
        std::function<void(IisTest&)> setUp;
        // Absolute times, counted from the scheduler's reset before each set-up, not distances
        // from the moment of asking.
        Picos iiscon, iisfcon;  // the answers, 10 us after the set-up
    };
    // The two registers differ because IISCON carries the channel index, which flips each slot,
    // while IISFCON changes only with a count. Sending from an empty FIFO thus gives slot 1 for
    // IISCON and kNever for IISFCON; a first received entry appears at slot 2.
    const Picos slot1 = kSlot, slot2 = 2 * kSlot, slot3 = 3 * kSlot;
    const Case cases[] = {
        {"after reset", [](IisTest&) {}, kNever, kNever},
        {"polling, three entries to send",
         [](IisTest& t) {
             t.startPolling();
             for (std::uint16_t i = 1; i <= 3; ++i) t.push(i);
         },
         slot1, slot1},
        {"sending from an empty FIFO",
         [](IisTest& t) {
             t.set(Iis::IISPSR, 0x77);
             t.set(Iis::IISMOD, 0x89);
             t.set(Iis::IISFCON, 0x200);
             t.set(Iis::IISCON, 0x03);
         },
         slot1, kNever},
        {"receiving, the first channel still to come",
         [](IisTest& t) {
             t.set(Iis::IISPSR, 0x77);
             t.set(Iis::IISMOD, 0x49);
             t.set(Iis::IISFCON, 0x100);
             t.set(Iis::IISCON, 0x03);
         },
         slot1, slot2},
        {"receiving, a frame in",
         [](IisTest& t) {
             t.set(Iis::IISPSR, 0x77);
             t.set(Iis::IISMOD, 0x49);
             t.set(Iis::IISFCON, 0x100);
             t.set(Iis::IISCON, 0x03);
             t.bench.advance(2 * kSlot);
         },
         slot3, slot3},
        {"receiving into a full FIFO",
         [](IisTest& t) {
             t.set(Iis::IISPSR, 0x77);
             t.set(Iis::IISMOD, 0x49);
             t.set(Iis::IISFCON, 0x100);
             t.set(Iis::IISCON, 0x03);
             t.bench.advance(10 * kFrame);
         },
         21 * kSlot, kNever},
        {"DMA playback paused",
         [](IisTest& t) {
             t.feedFromDma();
             t.startDmaPlayback();
             t.bench.advance(3 * kFrame + microseconds(7));
             t.set(Iis::IISCON, 0x22);
         },
         kNever, kNever},
    };
    for (const Case& c : cases) {
        // The set-up is repeated for each register, so that checking one can't disturb the state
        // the next is asked about.
        for (std::uint32_t reg : {Iis::IISCON, Iis::IISFCON, Iis::IISMOD, Iis::IISPSR}) {
            IisTest& t = *this;
            // Puts the time back to 0, without which the fixed slot times in the table would not
            // apply from the second round on.
            t.bench.scheduler.reset();
            t.iis.reset();
            c.setUp(t);
            t.bench.advance(microseconds(10));  // part way into a slot, where a poll would be
            // IISMOD and IISPSR change by a write alone, so kNever stands for them in every row.
            Picos expected = kNever;
            if (reg == Iis::IISCON) expected = c.iiscon;
            if (reg == Iis::IISFCON) expected = c.iisfcon;
            checkStableUntil(t.bench, t.iis, reg, expected, std::string(c.what) + ", " + std::string(t.iis.registerName(reg)));
        }
    }
}

// Bool() gives false and true, so each test runs twice; the generated names end in /Eager or
// /Lazy, which can be used to filter for one variant.
INSTANTIATE_TEST_SUITE_P(EagerAndLazy, IisTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lazy" : "Eager"; });

}  // namespace
}  // namespace vuzo::testing
