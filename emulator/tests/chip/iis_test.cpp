// The IIS interface on its own: registers written, emulated time stepped,
// frames observed at the sink and FIFO flags read back.
#include "chip/iis.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_chip.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t kClkconIisBit = 1u << 14;
constexpr Picos kFrame = microseconds(64);  // 15,625 frames a second
constexpr Picos kSlot = kFrame / 2;

struct SentFrame {
    Picos time;
    StereoFrame frame;
};

class IisTest : public ::testing::Test {
protected:
    DeviceBench bench;
    Iis iis{bench.context};
    std::vector<SentFrame> sent;

    void SetUp() override {
        iis.setFrameSink([this](std::int16_t l, std::int16_t r) { sent.push_back({bench.scheduler.now(), {l, r}}); });
    }

    void set(std::uint32_t offset, std::uint32_t value) { ASSERT_TRUE(iis.write(offset, value, 4)); }
    std::uint32_t get(std::uint32_t offset) {
        std::uint32_t value = 0;
        EXPECT_TRUE(iis.read(offset, 4, value));
        return value;
    }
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

TEST_F(IisTest, ResetValuesAndReadBack) {
    EXPECT_EQ(get(Iis::IISCON), 0x100u) << "right channel index, both FIFO flags 0";
    EXPECT_EQ(get(Iis::IISMOD), 0u);
    EXPECT_EQ(get(Iis::IISPSR), 0u);
    EXPECT_EQ(get(Iis::IISFCON), 0u);

    set(Iis::IISMOD, 0xFFFFFFFF);
    EXPECT_EQ(get(Iis::IISMOD), 0x1FFu);
    set(Iis::IISPSR, 0xFFFF);
    EXPECT_EQ(get(Iis::IISPSR), 0xFFu);
    set(Iis::IISFCON, 0xFFFF);
    EXPECT_EQ(get(Iis::IISFCON), 0xF00u) << "the counts are read only";
    set(Iis::IISCON, 0x1FC);  // everything but enable and prescaler
    EXPECT_EQ(get(Iis::IISCON), 0x13Cu | 0x40u) << "read-only bits ignored; the enabled receive FIFO is not full";

    std::uint32_t value = 0;
    EXPECT_FALSE(iis.read(Iis::IISCON, 2, value)) << "control registers are word registers";
    EXPECT_TRUE(iis.read(Iis::IISFIF, 2, value)) << "the FIFO entry takes half-words";
    EXPECT_FALSE(iis.read(0x14, 4, value));
}

TEST_F(IisTest, FrameRateFollowsMclkPrescalerAAndTheMasterClockSetting) {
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
        b.clocks.hz = c.mclk;
        Iis device{b.context};
        std::vector<Picos> times;
        device.setFrameSink([&](std::int16_t, std::int16_t) { times.push_back(b.scheduler.now()); });
        device.write(Iis::IISPSR, c.iispsr, 4);
        device.write(Iis::IISMOD, c.iismod, 4);
        device.write(Iis::IISFCON, 0x200, 4);
        device.write(Iis::IISCON, 0x3, 4);
        b.advance(seconds(1));
        const std::string what = "IISPSR " + hex32(c.iispsr) + " IISMOD " + hex32(c.iismod);
        ASSERT_EQ(times.size(), c.framesInOneSecond) << what;
        EXPECT_EQ(times.front(), c.framePeriod) << what;
        EXPECT_EQ(times.back(), c.framePeriod * times.size()) << what;
        EXPECT_DOUBLE_EQ(device.frameRateHz(), 1e12 / static_cast<double>(c.framePeriod)) << what;
        EXPECT_DOUBLE_EQ(device.codecClockHz(), c.codecClockHz) << what;
        EXPECT_TRUE(b.diag.reports().empty()) << what;
    }
}

TEST_F(IisTest, FifoFlagsAndCountsAsThePollingFirmwareReadsThem) {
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
    push(9);
    EXPECT_EQ(txCount(), 8u) << "a ninth entry is lost";
    EXPECT_EQ(bench.diag.reports().size(), 1u);

    bench.advance(kSlot);  // the first slot: left
    EXPECT_EQ(txCount(), 7u);
    EXPECT_EQ(get(Iis::IISCON) & 0x100, 0u) << "left channel";
    EXPECT_EQ(rxCount(), 0u) << "the left channel is still arriving";
    bench.advance(kSlot);
    EXPECT_EQ(txCount(), 6u);
    EXPECT_EQ(get(Iis::IISCON) & 0x100, 0x100u);
    EXPECT_EQ(rxCount(), 1u);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame, (StereoFrame{1, 2}));
    EXPECT_EQ(sent[0].time, kFrame);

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

TEST_F(IisTest, ThePollingFirmwaresFramesComeOutInOrder) {
    // iis_putSample: wait while the transmit FIFO is not empty, then write.
    const auto putSample = [&](std::int16_t ch0, std::int16_t ch1) {
        for (std::int16_t ch : {ch0, ch1}) {
            while (get(Iis::IISCON) & 0x80) bench.advance(nanoseconds(700));
            push(static_cast<std::uint16_t>(ch));
        }
    };
    startPolling();
    for (int k = 0; k < 50; ++k) putSample(static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k));
    bench.advance(kFrame);
    ASSERT_GE(sent.size(), 50u);
    for (int k = 0; k < 50; ++k) {
        EXPECT_EQ(sent[k].frame, (StereoFrame{static_cast<std::int16_t>(k), static_cast<std::int16_t>(-k)})) << k;
        EXPECT_EQ(sent[k].time, (k + 1) * kFrame) << k;
    }
}

TEST_F(IisTest, DmaRequestAssertedWhileTheEnabledTransmitFifoHasRoom) {
    std::uint16_t next = 0;
    iis.setDmaRequestListener([&] {
        while (iis.dmaRequest()) push(next++);
    });
    EXPECT_FALSE(iis.dmaRequest());
    set(Iis::IISPSR, 0x77);
    set(Iis::IISMOD, 0x89);
    set(Iis::IISFCON, 0xA00);
    EXPECT_FALSE(iis.dmaRequest()) << "the interface is off";
    set(Iis::IISCON, 0x03);
    EXPECT_FALSE(iis.dmaRequest()) << "transmit DMA requests are off";
    set(Iis::IISCON, 0x23);
    EXPECT_EQ(next, 8u) << "filled at once";
    EXPECT_EQ(txCount(), 8u);

    bench.advance(10 * kFrame);
    EXPECT_EQ(next, 8u + 20u) << "one entry a slot";
    ASSERT_EQ(sent.size(), 10u);
    for (unsigned k = 0; k < 10; ++k)
        EXPECT_EQ(sent[k].frame, (StereoFrame{std::int16_t(2 * k), std::int16_t(2 * k + 1)}));

    set(Iis::IISFCON, 0x200);  // processor access
    bench.advance(kSlot);
    EXPECT_FALSE(iis.dmaRequest());
    EXPECT_EQ(txCount(), 7u);
    EXPECT_EQ(iis.underruns(), 0u);
}

TEST_F(IisTest, StoppingHoldsTheChannelPositionAndTheSlotPhase) {
    std::uint16_t next = 0;
    iis.setDmaRequestListener([&] {
        while (iis.dmaRequest()) push(next++);
    });
    startDmaPlayback();
    bench.advance(3 * kFrame + kSlot + microseconds(10));  // 10 us into a left slot
    ASSERT_EQ(sent.size(), 3u);
    set(Iis::IISCON, 0x22);  // iis_pausewav
    EXPECT_FALSE(iis.dmaRequest());
    const unsigned movedWhenStopped = next;
    bench.advance(milliseconds(5));
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(next, movedWhenStopped);
    EXPECT_EQ(txCount(), 8u) << "the FIFO keeps what it holds";

    const Picos restart = bench.scheduler.now();
    set(Iis::IISCON, 0x23);  // iis_continuewav
    bench.advance(kSlot);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3].time, restart + kSlot - microseconds(10)) << "the rest of the slot first";
    bench.advance(10 * kFrame);
    for (unsigned k = 0; k < sent.size(); ++k)
        EXPECT_EQ(sent[k].frame, (StereoFrame{std::int16_t(2 * k), std::int16_t(2 * k + 1)})) << "frame " << k;
}

TEST_F(IisTest, WithItsClockGateOffTheInterfaceStandsStill) {
    std::uint16_t next = 0;
    iis.setDmaRequestListener([&] {
        while (iis.dmaRequest()) push(next++);
    });
    startDmaPlayback();
    bench.advance(2 * kFrame + microseconds(5));
    ASSERT_EQ(sent.size(), 2u);
    const std::uint32_t clkcon = bench.clocks.clkcon;
    bench.clocks.set(bench.clocks.hz, clkcon & ~kClkconIisBit);
    EXPECT_FALSE(iis.dmaRequest());
    EXPECT_EQ(iis.frameRateHz(), 0.0);
    EXPECT_EQ(iis.codecClockHz(), 0.0);
    bench.advance(milliseconds(2));
    EXPECT_EQ(sent.size(), 2u);

    const Picos back = bench.scheduler.now();
    bench.clocks.set(bench.clocks.hz, clkcon);
    bench.advance(kFrame);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2].time, back + kFrame - microseconds(5));
    for (unsigned k = 0; k < sent.size(); ++k)
        EXPECT_EQ(sent[k].frame, (StereoFrame{std::int16_t(2 * k), std::int16_t(2 * k + 1)}));
}

TEST_F(IisTest, AnMclkChangeKeepsTheElapsedCyclesAndRetimesTheRest) {
    startPolling();
    bench.advance(kFrame + microseconds(16));  // half way through a left slot
    ASSERT_EQ(sent.size(), 1u);
    bench.clocks.set(32'000'000, bench.clocks.clkcon);
    const Picos changed = bench.scheduler.now();
    bench.advance(seconds(1) / 100);
    ASSERT_GE(sent.size(), 3u);
    // The other half of the left slot and the right slot, at half speed.
    EXPECT_EQ(sent[1].time, changed + 2 * (microseconds(16) + kSlot));
    EXPECT_EQ(sent[2].time - sent[1].time, 2 * kFrame);
}

TEST_F(IisTest, WritingIismodStartsAFreshFrame) {
    startPolling();
    bench.advance(kSlot + microseconds(3));
    ASSERT_EQ(get(Iis::IISCON) & 0x100, 0u) << "in a left slot";
    const Picos written = bench.scheduler.now();
    set(Iis::IISMOD, 0xC9);
    EXPECT_EQ(get(Iis::IISCON) & 0x100, 0x100u);
    bench.advance(kFrame);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, written + kFrame) << "a whole left and right slot from the write";
}

TEST_F(IisTest, ClearingAFifoEnableEmptiesItAndADisabledFifoTakesNothing) {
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
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].frame, (StereoFrame{0, 0}));
    EXPECT_EQ(iis.underruns(), 2u);
}

TEST_F(IisTest, ClocklessSettingsLeaveTheInterfaceStillWithAWarning) {
    const struct { std::uint32_t iismod, iiscon; } cases[] = {
        {0x189, 0x03},  // slave: nothing on the board drives the clocks
        {0x089, 0x01},  // prescaler off
    };
    for (const auto& c : cases) {
        DeviceBench b;
        Iis device{b.context};
        int frames = 0;
        device.setFrameSink([&](std::int16_t, std::int16_t) { ++frames; });
        device.write(Iis::IISMOD, c.iismod, 4);
        device.write(Iis::IISFCON, 0x200, 4);
        device.write(Iis::IISCON, c.iiscon, 4);
        b.advance(milliseconds(1));
        EXPECT_EQ(frames, 0) << hex32(c.iismod);
        ASSERT_EQ(b.diag.reports().size(), 1u) << hex32(c.iismod);
        EXPECT_EQ(b.diag.reports()[0].severity, Severity::Warning);
    }
}

TEST_F(IisTest, EightBitChannelsAreNotModelled) {
    set(Iis::IISMOD, 0x81);
    set(Iis::IISCON, 0x03);
    EXPECT_TRUE(bench.diag.hasFaults());
}

}  // namespace
}  // namespace vuzo::testing
