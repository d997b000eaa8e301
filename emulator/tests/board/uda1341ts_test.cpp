// The codec's L3 side: the port pins driven through the real I/O ports the
// way the firmware's L3 module drives them, and what the codec makes of it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "board/uda1341ts.h"
#include "chip/gpio.h"
#include "chip/iis.h"
#include "support/fake_chip.h"
#include "support/l3_master.h"

namespace vuzo::testing {
namespace {

using SystemClock = CodecState::SystemClock;
using InputFormat = CodecState::InputFormat;

// Bytes go in through l3, whose port writes reach the codec as pin levels of gpio; tests then look
// at codec.state(), the log in codec.received() and the reports in bench.diag. The codec refers to
// the bench, gpio and iis, so it has to be declared after them.
class Uda1341tsTest : public ::testing::Test {
protected:
    DeviceBench bench;
    Gpio gpio{bench.context};
    Iis iis{bench.context};
    Uda1341ts codec{gpio, iis, bench.scheduler, bench.diag};
    // Each port write takes half a microsecond, as a slow firmware loop would.
    L3Master l3{[this](std::uint32_t offset, std::uint32_t value) {
                    EXPECT_TRUE(gpio.write(offset, value, 4));
                    // Time moves on after each write, so bytes in the log get distinct times that
                    // can be counted in writes. Reads take no time.
                    bench.advance(nanoseconds(500));
                },
                [this](std::uint32_t offset) {
                    std::uint32_t value = 0;
                    EXPECT_TRUE(gpio.read(offset, 4, value));
                    return value;
                }};

    // A clear bit in PCONA or PCONB makes the pin an output: 0x14F has bits 4, 5, 9 and 10 clear.
    // With the data registers written first, those pins drive high from the moment they become
    // outputs. The L3 lines can only be set to idle once that is done.
    void SetUp() override {
        // sys_init's port set-up: the data registers high first, then PB4, PB5, PB9, PB10 and PA9 outputs.
        for (auto [offset, value] : {std::pair{Gpio::PDATA, 0xFFFFFFFFu}, std::pair{Gpio::PCONA, 0xFEu},
                                     std::pair{Gpio::PDATB, 0xFFFFFFFFu}, std::pair{Gpio::PCONB, 0x14Fu}})
            ASSERT_TRUE(gpio.write(offset, value, 4));
        l3.init();
    }

    // Counts all reports since the fixture was built, so the numbers in a test add up from one
    // step to the next.
    std::size_t warnings() const { return bench.diag.reports().size(); }
    // The empty case is handled apart because back() on an empty list is undefined.
    std::string lastReport() const { return bench.diag.reports().empty() ? "" : bench.diag.reports().back().text; }
};

TEST_F(Uda1341tsTest, PowersUpWithEveryFieldZero) {
    const CodecState s = codec.state();
    EXPECT_FALSE(s.resetSeen);
    EXPECT_EQ(s.systemClock, SystemClock::Fs512);
    EXPECT_EQ(s.inputFormat, InputFormat::Iis);
    EXPECT_EQ(s.volumeDb, 0.0);
    EXPECT_FALSE(s.dacOn);
    EXPECT_FALSE(s.adcOn);
    EXPECT_FALSE(s.mute);
    EXPECT_TRUE(codec.received().empty()) << "L3_init leaves the bus idle";
}

TEST_F(Uda1341tsTest, TheFirmwaresStartUpConfiguresTheCodecAndIsLoggedByteByByte) {
    l3.codecStartUp();

    const CodecState s = codec.state();
    EXPECT_TRUE(s.resetSeen);
    EXPECT_FALSE(s.inReset);
    EXPECT_EQ(s.systemClock, SystemClock::Fs256);
    EXPECT_EQ(s.systemClockFs(), 256u);
    EXPECT_EQ(s.inputFormat, InputFormat::Iis);
    EXPECT_FALSE(s.dcFilter);
    EXPECT_EQ(s.micSensitivity, 0);
    EXPECT_EQ(s.mixerMode, 1) << "input channel 1";
    EXPECT_EQ(s.volume, 0);
    EXPECT_EQ(s.volumeDb, 0.0);
    EXPECT_TRUE(s.dacOn);
    EXPECT_TRUE(s.adcOn);
    EXPECT_TRUE(s.inputGain6dB);
    EXPECT_FALSE(s.outputGain6dB);
    EXPECT_FALSE(s.dacInverted);
    EXPECT_FALSE(s.doubleSpeed);

    using M = L3Mode;
    // Address 0x16 selects the status registers and 0x14 the DATA0 ones. 0x60 is reset with 256 fs
    // and 0x20 releases it with the same clock; 0xC2 selects extended register 2 and 0xE1 writes
    // mixer mode 1 to it; 0x00 is volume 0; 0xA1 sets the input gain and turns the DAC on, and
    // 0xA3 adds the ADC.
    const std::vector<std::pair<M, std::uint8_t>> expected{
        {M::Address, 0x16}, {M::Data, 0x60}, {M::Data, 0x20}, {M::Address, 0x14}, {M::Data, 0xC2}, {M::Data, 0xE1},
        {M::Address, 0x14}, {M::Data, 0x00}, {M::Address, 0x16}, {M::Data, 0xA1}, {M::Address, 0x16}, {M::Data, 0xA3}};
    const auto& log = codec.received();
    // An assertion that ends the test, because the loop indexes both lists by the same i.
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].mode, expected[i].first) << "byte " << i;
        EXPECT_EQ(log[i].value, expected[i].second) << "byte " << i;
        if (i > 0) {
            EXPECT_GT(log[i].time, log[i - 1].time) << "byte " << i;
        }
    }
    // A byte is taken at its eighth rising edge: 1 + 3 * 8 writes after it began.
    EXPECT_EQ(log[1].time - log[0].time, 26 * nanoseconds(500));
    EXPECT_EQ(warnings(), 0u) << lastReport();
}

TEST_F(Uda1341tsTest, VolumeCodesMeanTheDataSheetsAttenuation) {
    constexpr double kMuted = -std::numeric_limits<double>::infinity();
    // Codes 1 to 0x33 lose 1 dB a step, so code 0x1F, 31, gives -30. After -50 the steps grow to
    // 2, 2, 3, 3 and 6 dB, and from 0x39 on the output is silent. The values are whole numbers or
    // infinity, so comparing doubles for equality is exact.
    const struct { std::uint8_t vc; double db; } cases[] = {
        {0x00, 0},   {0x01, 0},   {0x02, -1},  {0x1F, -30}, {0x20, -31},   {0x33, -50},   {0x34, -52},
        {0x35, -54}, {0x36, -57}, {0x37, -60}, {0x38, -66}, {0x39, kMuted}, {0x3F, kMuted},
    };
    for (const auto& c : cases) {
        // The codes are all below 0x40, so the top two bits are 00, which marks a volume byte.
        l3.send(0x14, {c.vc});
        EXPECT_EQ(codec.state().volume, c.vc);
        EXPECT_EQ(codec.state().volumeDb, c.db) << "VC " << int(c.vc);
    }
}

TEST_F(Uda1341tsTest, SoundFeatureBytesSetMuteDeEmphasisModeBassAndTreble) {
    // 10 0 00 1 00: the top bits 10 choose the register and bit 2 is mute. 0x80 below is the same
    // byte with that bit clear.
    l3.send(0x14, {0x84});
    EXPECT_TRUE(codec.state().mute);
    l3.send(0x14, {0x80});
    EXPECT_FALSE(codec.state().mute);
    EXPECT_EQ(codec.state().deEmphasis, CodecState::DeEmphasis::None);
    EXPECT_EQ(codec.state().mode, 0);

    l3.send(0x14, {0xBA});  // 10 1 11 0 10: peak after tone, de-emphasis 48 kHz, unmuted, mode 10
    CodecState s = codec.state();
    EXPECT_TRUE(s.peakAfterTone);
    EXPECT_EQ(s.deEmphasis, CodecState::DeEmphasis::Fs48kHz);
    EXPECT_FALSE(s.mute);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(warnings(), 1u) << "the capture does not apply de-emphasis: " << lastReport();

    l3.send(0x14, {0x5B});  // 01 0110 11: bass boost 6, treble 3
    s = codec.state();
    EXPECT_EQ(s.bassBoost, 6);
    EXPECT_EQ(s.treble, 3);
    EXPECT_EQ(s.deEmphasis, CodecState::DeEmphasis::Fs48kHz) << "another register";
}

TEST_F(Uda1341tsTest, SecondStatusFormSetsGainsPolaritiesSpeedAndPower) {
    // Bit 7 marks this form, and bits 6 to 0 follow the order of the columns. 0xD8 is 1 1 0 1 1 0
    // 0 0: output gain, ADC inverted and DAC inverted. Each byte sets all seven fields, so 0xA0
    // after 0xA2 turns the ADC off again.
    const struct { std::uint8_t byte; bool ogs, igs, pad, pda, ds, adc, dac; } cases[] = {
        {0xA1, false, true, false, false, false, false, true},
        {0xA3, false, true, false, false, false, true, true},
        {0xA2, false, true, false, false, false, true, false},
        {0xA0, false, true, false, false, false, false, false},
        {0xD8, true, false, true, true, false, false, false},
        {0x84, false, false, false, false, true, false, false},
    };
    for (const auto& c : cases) {
        l3.send(0x16, {c.byte});
        const CodecState s = codec.state();
        EXPECT_EQ(s.outputGain6dB, c.ogs) << hex32(c.byte);
        EXPECT_EQ(s.inputGain6dB, c.igs) << hex32(c.byte);
        EXPECT_EQ(s.adcInverted, c.pad) << hex32(c.byte);
        EXPECT_EQ(s.dacInverted, c.pda) << hex32(c.byte);
        EXPECT_EQ(s.doubleSpeed, c.ds) << hex32(c.byte);
        EXPECT_EQ(s.adcOn, c.adc) << hex32(c.byte);
        EXPECT_EQ(s.dacOn, c.dac) << hex32(c.byte);
    }
    EXPECT_EQ(codec.state().systemClock, SystemClock::Fs512) << "the first form is untouched";
}

TEST_F(Uda1341tsTest, FirstStatusFormSetsClockFormatAndFilter) {
    // Bit 7 is clear in this form; bits 5 and 4 are the clock, 3 to 1 the format and bit 0 the
    // filter. 0x2A is 0 0 10 101 0: 256 fs, format 101, no filter. Bit 6 would be reset and is
    // clear in all five bytes.
    const struct { std::uint8_t byte; SystemClock clock; InputFormat format; bool dc; } cases[] = {
        {0x20, SystemClock::Fs256, InputFormat::Iis, false},
        {0x11, SystemClock::Fs384, InputFormat::Iis, true},
        {0x08, SystemClock::Fs512, InputFormat::Msb, false},
        {0x2A, SystemClock::Fs256, InputFormat::Lsb16MsbOut, false},
        {0x06, SystemClock::Fs512, InputFormat::Lsb20, false},
    };
    for (const auto& c : cases) {
        l3.send(0x16, {c.byte});
        const CodecState s = codec.state();
        EXPECT_EQ(s.systemClock, c.clock) << hex32(c.byte);
        EXPECT_EQ(s.inputFormat, c.format) << hex32(c.byte);
        EXPECT_EQ(s.dcFilter, c.dc) << hex32(c.byte);
        EXPECT_FALSE(s.resetSeen);
    }
}

TEST_F(Uda1341tsTest, ResetPutsEveryOtherRegisterBackAndHoldsUntilReleased) {
    // Fills volume, mute, tone and, through extended register 6, the AGC fields: 0xEB carries 010
    // 11, time constant 2 and output level 3. The 0xFF below turns on everything in the second
    // status form.
    l3.send(0x14, {0x10, 0x84, 0x5B, 0xC6, 0xEB});
    l3.send(0x16, {0xFF});
    // Without these two checks the zeros expected after the reset would also hold if the bytes
    // above had not arrived.
    ASSERT_TRUE(codec.state().dacOn);
    ASSERT_EQ(codec.state().agcTimeConstant, 2);

    l3.send(0x16, {0x52});  // reset, 384 fs, LSB-justified 16 bits
    CodecState s = codec.state();
    EXPECT_TRUE(s.resetSeen);
    EXPECT_TRUE(s.inReset);
    EXPECT_EQ(s.systemClock, SystemClock::Fs384) << "the reset byte's own fields hold";
    EXPECT_EQ(s.inputFormat, InputFormat::Lsb16);
    EXPECT_EQ(s.volume, 0);
    EXPECT_FALSE(s.mute);
    EXPECT_EQ(s.bassBoost, 0);
    EXPECT_EQ(s.agcTimeConstant, 0);
    EXPECT_EQ(s.agcOutputLevel, 0);
    EXPECT_FALSE(s.dacOn);
    EXPECT_FALSE(s.outputGain6dB);

    // The same byte with bit 6 clear: it ends the reset and keeps clock and format.
    l3.send(0x16, {0x12});
    s = codec.state();
    EXPECT_FALSE(s.inReset);
    EXPECT_TRUE(s.resetSeen) << "stays seen";
    EXPECT_EQ(s.systemClock, SystemClock::Fs384);
}

TEST_F(Uda1341tsTest, ExtendedAddressThenExtendedDataWriteTheExtendedRegisters) {
    // Bytes come in pairs: 110 in the top bits selects a register, 111 carries five bits of data
    // for it. 0xC2 then 0xF7 writes 10111 to register 2, which splits into microphone sensitivity
    // 101 and mixer mode 11.
    l3.send(0x14, {0xC0, 0xE5, 0xC1, 0xFF, 0xC2, 0xF7, 0xC4, 0xF2, 0xC5, 0xEA, 0xC6, 0xE9});
    CodecState s = codec.state();
    EXPECT_EQ(s.mixerGain1, 0x05);
    EXPECT_EQ(s.mixerGain2, 0x1F);
    EXPECT_EQ(s.micSensitivity, 0x5);  // 10111
    EXPECT_EQ(s.mixerMode, 0x3);
    EXPECT_TRUE(s.agc);                 // 10010
    // Register 5 holds the upper five bits and register 4 the lower two: 01010 and 10 make 42.
    EXPECT_EQ(s.inputGain, (0x0A << 2) | 0x2) << "IG from two registers";
    EXPECT_EQ(s.agcTimeConstant, 0x2);  // 01001
    EXPECT_EQ(s.agcOutputLevel, 0x1);
    EXPECT_EQ(s.volume, 0) << "extended bytes are not volume bytes";

    // Extended data goes to the register selected last, across address bytes.
    l3.send(0x14, {0xC4});
    l3.send(0x14, {0xE1});
    s = codec.state();
    EXPECT_FALSE(s.agc);
    // Only the lower two bits change, from 42 to 41; the upper part from register 5 has to survive
    // a write to register 4.
    EXPECT_EQ(s.inputGain, (0x0A << 2) | 0x1);
    EXPECT_EQ(warnings(), 0u) << lastReport();

    l3.send(0x14, {0xC3, 0xE1});
    EXPECT_EQ(warnings(), 1u) << "register 3 is not used";
}

TEST_F(Uda1341tsTest, BytesForAnotherDeviceOrTypeAreLoggedButNotApplied) {
    // The upper six bits of an address byte name the device, here 000101, and the lower two the
    // type: 00 for DATA0, 01 for DATA1, 10 for status. This volume is the value the stray bytes
    // below must leave alone.
    l3.send(0x14, {0x10});
    l3.send(0x18, {0x3F, 0x84});  // device 000110
    l3.send(0x17, {0x3F});        // type 11, not used
    EXPECT_EQ(codec.state().volume, 0x10);
    EXPECT_FALSE(codec.state().mute);
    // 2 + 3 + 2 bytes, address bytes included: the log takes what was on the bus, whoever it was
    // meant for.
    EXPECT_EQ(codec.received().size(), 7u);

    l3.send(0x15, {0x00});  // DATA1: the read-back the codec would answer
    EXPECT_EQ(warnings(), 1u) << lastReport();
    // The 0x00 after the DATA1 address would have set the volume to 0 had it been taken as DATA0.
    EXPECT_EQ(codec.state().volume, 0x10);
}

TEST_F(Uda1341tsTest, AByteCutShortByL3ModeIsDroppedWithAWarning) {
    // Sends only three bits of an address byte, with L3MODE low. The codec cannot tell yet that
    // the rest will not come, so the warning waits for the change of L3MODE.
    l3.putByte(0x16, false, 3);
    EXPECT_EQ(warnings(), 0u) << "no harm yet";
    l3.putByte(0x84, true);  // L3MODE rises at its start
    ASSERT_EQ(warnings(), 1u);
    EXPECT_NE(lastReport().find("after 3 of 8 bits"), std::string::npos) << lastReport();
    ASSERT_EQ(codec.received().size(), 1u) << "only the whole byte";
    EXPECT_EQ(codec.received()[0].mode, L3Mode::Data);
    // 0x84 would mute the codec if DATA0 were selected, but the address byte that should have
    // selected a register was lost.
    EXPECT_FALSE(codec.state().mute) << "no address byte selected DATA0";

    l3.send(0x14, {0x84});
    EXPECT_TRUE(codec.state().mute) << "the bus recovers at the next byte";
    EXPECT_EQ(warnings(), 1u);
}

TEST_F(Uda1341tsTest, ALitLedOnPortBDoesNotDisturbTheBus) {
    bool pb9WentHigh = false;
    gpio.onPinsChanged(Gpio::Port::B, [&](std::uint32_t, std::uint32_t levels) {
        // The flag stays set once raised, so even a single write that lets PB9 go high for a
        // moment is caught.
        if (levels & (1u << 9)) pb9WentHigh = true;
    });
    l3.setLedPart(0x400);  // left LED lit: PB9 low, PB10 high
    // The L3 writes share port B with the LEDs, so each one has to keep the LED bits as they are.
    // Volume code 0x1F gives the -30 dB checked below, which shows that the bytes also arrived
    // intact.
    l3.codecStartUp(0x1F);
    EXPECT_FALSE(pb9WentHigh);
    EXPECT_EQ(codec.state().volumeDb, -30.0);
    EXPECT_TRUE(codec.state().dacOn);
    EXPECT_EQ(codec.received().size(), 12u);
}

}  // namespace
}  // namespace vuzo::testing
