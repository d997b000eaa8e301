// The audio drivers on the board: the codec's settings as its L3 bus carries
// them (decoded here from the port writes: a bit is taken on each rising edge
// of L3CLOCK, PB5, from L3DATA, PA9, with L3MODE, PB4, low for an address
// byte) and as the codec takes them, the LED levels those writes carry, and
// the sample path: what the codec's DAC receives from the player's songs, by
// DMA or polling, through pauses, loops and the end-of-transfer interrupt.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/firmware_fixture.h"

namespace vuzo::testing {
namespace {

constexpr std::uint32_t PCONA = 0x01D20000, PDATA = 0x01D20004, PCONB = 0x01D20008, PDATB = 0x01D2000C;
constexpr std::uint32_t CLKCON = 0x01D80004, INTMSK = 0x01E0000C;
constexpr std::uint32_t kHandlerTable = 0x0C7FFF00, pISR_BDMA0 = 0x0C7FFF64;
constexpr std::uint32_t BIT_BDMA0 = 1u << 17, BIT_GLOBAL = 1u << 26;
constexpr std::uint32_t kL3Mode = 1u << 4, kL3Clock = 1u << 5, kLeftLed = 1u << 9, kRightLed = 1u << 10;
constexpr std::uint32_t kL3Data = 1u << 9;  // in PDATA

// One byte as the codec takes it: 'A' address (L3MODE low) or 'D' data.
struct L3Byte {
    char kind;
    std::uint8_t value;
    bool operator==(const L3Byte&) const = default;
};
std::ostream& operator<<(std::ostream& out, const L3Byte& b) {
    return out << b.kind << std::hex << std::uppercase << (b.value < 0x10 ? "0" : "") << int(b.value) << std::dec;
}
constexpr L3Byte A(std::uint8_t v) { return {'A', v}; }
constexpr L3Byte D(std::uint8_t v) { return {'D', v}; }

class Audio : public FirmwareTest {
protected:
    // The drivers run after sys_init, which leaves the port data high before
    // it makes pins outputs: the L3 lines come up idle.
    void SetUp() override {
        FirmwareTest::SetUp();
        call("sys_init");
        mark();
    }
    void mark() { from_ = board().bus.writeLog().size(); }
    std::uint32_t reg(std::uint32_t address) { return board().bus.sfrRead(address, 4); }
    void setReg(std::uint32_t address, std::uint32_t value) { board().bus.sfrWrite(address, value, 4); }

    // Port writes since the mark decoded into L3 bytes. A byte's eight bits
    // must share one L3MODE level; PA9 may only change while L3CLOCK is low,
    // or the codec could take the wrong level on the edge.
    std::vector<L3Byte> l3Bytes() {
        std::vector<L3Byte> bytes;
        const auto& log = board().bus.writeLog();
        bool clock = true, mode = true, data = false;
        int bits = 0;
        std::uint8_t value = 0;
        bool byteMode = false;
        for (std::size_t i = from_; i < log.size(); ++i) {
            const DeviceWrite& w = log[i];
            if (w.address == PDATA) {
                EXPECT_FALSE(clock) << "L3DATA written while L3CLOCK is high, write " << i;
                data = (w.value & kL3Data) != 0;
            } else if (w.address == PDATB) {
                const bool newClock = (w.value & kL3Clock) != 0;
                mode = (w.value & kL3Mode) != 0;
                if (newClock && !clock) {
                    if (bits == 0) byteMode = mode;
                    EXPECT_EQ(mode, byteMode) << "L3MODE changed inside a byte, write " << i;
                    value = static_cast<std::uint8_t>(value | (data ? 1u << bits : 0u));
                    if (++bits == 8) {
                        bytes.push_back({byteMode ? 'D' : 'A', value});
                        bits = 0;
                        value = 0;
                    }
                }
                clock = newClock;
            }
        }
        EXPECT_EQ(bits, 0) << "a byte was left unfinished";
        EXPECT_TRUE(clock && mode) << "the bus is not left idle (L3MODE and L3CLOCK high)";
        return bytes;
    }
    std::vector<DeviceWrite> portBWrites() { return writesTo(PDATB, from_); }

    std::size_t from_ = 0;
};

TEST_F(Audio, AnAddressByteGoesOutLeastSignificantBitFirstWithL3ModeLow) {
    call("L3_init");
    mark();
    call("L3_putByte", {0x16, 0});
    std::vector<bool> pa9;
    for (const DeviceWrite& w : writesTo(PDATA, from_)) pa9.push_back((w.value & kL3Data) != 0);
    EXPECT_EQ(pa9, (std::vector<bool>{false, true, true, false, true, false, false, false}));
    EXPECT_EQ(l3Bytes(), std::vector<L3Byte>{A(0x16)});
    const std::vector<DeviceWrite> b = portBWrites();
    ASSERT_EQ(b.size(), 18u) << "the opening write, two for each bit, the idle write";
    for (std::size_t i = 0; i + 1 < b.size(); ++i) EXPECT_EQ(b[i].value & kL3Mode, 0u) << "PDATB write " << i;
    EXPECT_EQ(b.back().value & (kL3Mode | kL3Clock), kL3Mode | kL3Clock);

    mark();
    call("L3_putByte", {0xA5, 1});
    EXPECT_EQ(l3Bytes(), std::vector<L3Byte>{D(0xA5)});
}

TEST_F(Audio, L3InitTakesItsPinsAndLeavesTheBusIdle) {
    setReg(PCONA, 0x3FF);
    setReg(PCONB, 0x7FF);
    mark();
    call("L3_init");
    EXPECT_EQ(reg(PCONA), 0x1FFu) << "PA9 an output, the other pins as they were";
    EXPECT_EQ(reg(PCONB), 0x7CFu) << "PB4, PB5 outputs, the other pins as they were";
    EXPECT_EQ(reg(CLKCON) & 0x480, 0x480u);
    const std::vector<DeviceWrite> b = portBWrites();
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b[0].value, kL3Mode | kL3Clock | kLeftLed | kRightLed) << "idle, LEDs off, the rest 0";
}

TEST_F(Audio, CodecInitSendsResetConfigurationVolumeAndPower) {
    call("uda1341ts_init");
    EXPECT_EQ(l3Bytes(), (std::vector<L3Byte>{A(0x16), D(0x60), D(0x20), A(0x14), D(0xC2), D(0xE1), A(0x14), D(0x00),
                                              A(0x16), D(0xA1), A(0x16), D(0xA3)}));
    EXPECT_EQ(call("uda1341ts_getvol"), 63u);
    EXPECT_EQ(call("uda1341ts_status", {1}), 1u) << "DAC";
    EXPECT_EQ(call("uda1341ts_status", {2}), 1u) << "ADC";

    // What the codec made of them.
    std::vector<L3Byte> taken;
    for (const vuzo::L3Byte& b : board().codec.received())
        taken.push_back({b.mode == L3Mode::Address ? 'A' : 'D', b.value});
    EXPECT_EQ(taken, l3Bytes());
    const CodecState c = board().codec.state();
    EXPECT_TRUE(c.resetSeen && !c.inReset);
    EXPECT_EQ(c.systemClock, CodecState::SystemClock::Fs256);
    EXPECT_EQ(c.inputFormat, CodecState::InputFormat::Iis);
    EXPECT_FALSE(c.dcFilter);
    EXPECT_EQ(c.micSensitivity, 0);
    EXPECT_EQ(c.mixerMode, 1) << "input channel 1";
    EXPECT_EQ(c.volume, 0) << "no attenuation";
    EXPECT_FALSE(c.outputGain6dB);
    EXPECT_TRUE(c.inputGain6dB);
    EXPECT_FALSE(c.adcInverted || c.dacInverted || c.doubleSpeed || c.mute);
    EXPECT_TRUE(c.dacOn && c.adcOn);
    EXPECT_EQ(board().reportText(), "");
}

// Each operation from a codec just initialised: the bytes it sends and the record it leaves.
TEST_F(Audio, CodecOperationsSendTheirRegisterWritesAndKeepTheirRecord) {
    call("uda1341ts_init");
    struct Case {
        const char* op;
        std::uint32_t arg;
        std::vector<L3Byte> sent;
        std::uint32_t volume, dac, adc;
    };
    const Case cases[] = {
        {"uda1341ts_setvol", 0x7F, {A(0x14), D(0x00)}, 0x3F, 1, 1},  // masked to 6 bits
        {"uda1341ts_setvol", 0x20, {A(0x14), D(0x1F)}, 0x20, 1, 1},  // VOL_MED
        {"uda1341ts_setvol", 0x00, {A(0x14), D(0x3F)}, 0x00, 1, 1},  // VOL_MIN: full attenuation
        {"uda1341ts_setvol", 0x41, {A(0x14), D(0x3E)}, 0x01, 1, 1},
        {"uda1341ts_off", 1, {A(0x16), D(0xA2)}, 0x01, 0, 1},
        {"uda1341ts_off", 2, {A(0x16), D(0xA0)}, 0x01, 0, 0},
        {"uda1341ts_on", 2, {A(0x16), D(0xA2)}, 0x01, 0, 1},
        {"uda1341ts_on", 1, {A(0x16), D(0xA3)}, 0x01, 1, 1},
        {"uda1341ts_off", 3, {A(0x16), D(0xA0)}, 0x01, 0, 0},
        {"uda1341ts_on", 3, {A(0x16), D(0xA3)}, 0x01, 1, 1},
        {"uda1341ts_mute", 1, {A(0x14), D(0x84)}, 0x01, 1, 1},
        {"uda1341ts_mute", 0, {A(0x14), D(0x80)}, 0x01, 1, 1},
        {"uda1341ts_mute", 7, {A(0x14), D(0x84)}, 0x01, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + "(" + std::to_string(c.arg) + ")");
        mark();
        call(c.op, {c.arg});
        EXPECT_EQ(l3Bytes(), c.sent);
        mark();
        EXPECT_EQ(call("uda1341ts_getvol"), c.volume);
        EXPECT_EQ(call("uda1341ts_status", {1}), c.dac);
        EXPECT_EQ(call("uda1341ts_status", {2}), c.adc);
        EXPECT_TRUE(portBWrites().empty()) << "the record is read without L3 traffic";
    }
}

TEST_F(Audio, EveryL3WriteCarriesTheLedLevelsOfTheLedRecord) {
    struct Case {
        const char* lit;
        std::vector<const char*> ops;  // led_on / led_off of the left (1) and right (2) LED
        std::vector<std::uint32_t> args;
        std::uint32_t ledBits;         // PB9, PB10 as every write must carry them
    };
    const Case cases[] = {
        {"none", {}, {}, kLeftLed | kRightLed},
        {"left", {"led_on"}, {1}, kRightLed},
        {"right", {"led_on"}, {2}, kLeftLed},
        {"both", {"led_on"}, {3}, 0},
        {"left, then toggled twice", {"led_on", "led_toggle", "led_toggle"}, {1, 1, 1}, kRightLed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lit: ") + c.lit);
        call("leds_init");
        call("L3_init");
        for (std::size_t i = 0; i < c.ops.size(); ++i) call(c.ops[i], {c.args[i]});
        mark();
        call("uda1341ts_setvol", {10});
        const std::vector<DeviceWrite> b = portBWrites();
        ASSERT_EQ(b.size(), 2u * 18u);
        for (std::size_t i = 0; i < b.size(); ++i) {
            EXPECT_EQ(b[i].value & (kLeftLed | kRightLed), c.ledBits) << "PDATB write " << i;
            EXPECT_EQ(b[i].value & ~(kLeftLed | kRightLed | kL3Mode | kL3Clock), 0u) << "PDATB write " << i;
        }
        EXPECT_EQ(board().leds.state().left, (c.ledBits & kLeftLed) == 0);
        EXPECT_EQ(board().leds.state().right, (c.ledBits & kRightLed) == 0);
    }
}

// A change of the LED pins behind the module's back is undone by the next L3 write.
TEST_F(Audio, AnL3WriteRestoresTheLedsThatTheRecordHolds) {
    call("leds_init");
    call("L3_init");
    call("led_on", {2});
    setReg(PDATB, 0);  // both pins low, as the fatal halt leaves them
    call("uda1341ts_mute", {0});
    EXPECT_FALSE(board().leds.state().left);
    EXPECT_TRUE(board().leds.state().right);
}

TEST_F(Audio, Bdma0CloseMasksItsSourceAndPutsBackOnlyItsDefaultHandler) {
    const std::vector<std::uint8_t> table = board().readBytes(kHandlerTable, 0x88);
    setReg(INTMSK, 0x07FFFFFF);
    call("bdma0_open", {addressOf("isr_bdma0")});
    EXPECT_EQ(board().read32(pISR_BDMA0), addressOf("isr_bdma0"));
    EXPECT_EQ(reg(INTMSK), 0x07FFFFFFu & ~(BIT_BDMA0 | BIT_GLOBAL));
    call("bdma0_close");
    EXPECT_EQ(board().read32(pISR_BDMA0), addressOf("isr_BDMA0_dummy"));
    EXPECT_EQ(reg(INTMSK), 0x07FFFFFFu & ~BIT_GLOBAL) << "BIT_GLOBAL stays clear";
    const std::vector<std::uint8_t> now = board().readBytes(kHandlerTable, 0x88);
    for (std::uint32_t i = 0; i < 0x88; ++i) {
        if (kHandlerTable + i < pISR_BDMA0 || kHandlerTable + i >= pISR_BDMA0 + 4) {
            EXPECT_EQ(now[i], table[i]) << "table byte " << std::hex << kHandlerTable + i;
        }
    }
}

TEST_F(Audio, PlayingOrRecordingBeforeAnyIisInitDoesNothing) {
    call("iis_playwav", {0x0c160000, 400000, 0});
    call("iis_playwav", {0x0c160000, 400000, 1});
    call("iis_recwav", {0x0c700000, 4000});
    EXPECT_EQ(board().bus.writeLog().size(), from_) << "no device was written";
    EXPECT_EQ(call("iis_statuswav"), 0u);
}

constexpr std::uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C,
                        IISFIF = 0x01D18010;
constexpr std::uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C;
constexpr std::uint32_t PCONC = 0x01D20010, PUPC = 0x01D20018, PCONE = 0x01D20028, PUPE = 0x01D20030;
constexpr std::uint32_t PUPG = 0x01D20048, LCDCON1 = 0x01F00000, INTPND = 0x01E00004, I_ISPC = 0x01E00024;
constexpr std::uint32_t IIS_DMA = 1, IIS_POLLING = 2;
constexpr std::uint32_t kSong1 = 0x0c200000;     // marchaImperial
constexpr std::uint32_t kSongBytes = 400000;     // 100000 frames, 6.4 s
constexpr std::uint32_t kFreeRam = 0x0C740000;   // above the media, below the stacks
constexpr Picos kFrame = microseconds(64);       // 15625 frames a second

// The player's image on a board with its media, booted to the main loop, so
// the drivers run as the player runs them, with the end interrupt open.
class AudioPlayback : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        bootToMainLoop();
        board().codec.clearOutput();
        from_ = board().bus.writeLog().size();
    }
    std::uint32_t reg(std::uint32_t address) { return board().bus.sfrRead(address, 4); }

    void store(std::uint32_t address, const std::vector<StereoFrame>& frames) {
        board().writeBytes(address, {reinterpret_cast<const std::uint8_t*>(frames.data()), 4 * frames.size()});
    }
    // Distinct frames, so that a repeat, a gap or a swap shows.
    static std::vector<StereoFrame> ramp(std::size_t n, int seed) {
        std::vector<StereoFrame> v(n);
        for (std::size_t k = 0; k < n; ++k)
            v[k] = {static_cast<std::int16_t>(seed * 1000 + int(k)), static_cast<std::int16_t>(-seed * 1000 - int(k) - 1)};
        return v;
    }
    // Every frame the DAC has received, one block after another.
    std::vector<StereoFrame> heard() const {
        std::vector<StereoFrame> all;
        for (const AudioBlock& b : board_->codec.output()) all.insert(all.end(), b.frames.begin(), b.frames.end());
        return all;
    }
    // Starts a DMA playback; it must return at once.
    void play(std::uint32_t address, std::uint32_t bytes, bool loop) {
        const Picos before = board().now();
        ASSERT_TRUE(board().call("iis_playwav", {address, bytes, loop ? 1u : 0u}, milliseconds(1)).has_value())
            << "iis_playwav did not return at once";
        EXPECT_LT(board().now() - before, microseconds(100));
    }
    bool playing() { return call("iis_statuswav") != 0; }

    std::size_t from_ = 0;
};

TEST_F(AudioPlayback, StartUpSetsTheCodecUpThenTheInterfaceIdleBeforeAnyHandlerOpens) {
    const auto& log = board().bus.writeLog();
    auto first = [&](auto pred) {
        for (std::size_t i = 0; i < log.size(); ++i)
            if (pred(log[i])) return i;
        return log.size();
    };
    auto last = [&](auto pred) {
        for (std::size_t i = log.size(); i-- > 0;)
            if (pred(log[i])) return i;
        return log.size();
    };
    // pbs_init's pull-ups; L3's PDATA writes, which never set every bit as port_init does.
    const std::size_t pbsInit = first([](const DeviceWrite& w) { return w.address == PUPG && (w.value & 0xC0) == 0; });
    const std::size_t l3First = first([](const DeviceWrite& w) { return w.address == PDATA && w.value != ~0u; });
    const std::size_t l3Last = last([](const DeviceWrite& w) { return w.address == PDATA && w.value != ~0u; });
    const std::size_t iisInit = first([](const DeviceWrite& w) { return w.address == IISPSR; });
    const std::size_t lcdOn = first([](const DeviceWrite& w) { return w.address == LCDCON1 && (w.value & 1); });
    const std::size_t keypadOpen =
        first([](const DeviceWrite& w) { return w.address == INTMSK && (w.value & (1u << 24)) == 0; });
    EXPECT_LT(pbsInit, l3First) << "pbs_init, then uda1341ts_init";
    EXPECT_LT(l3Last, iisInit) << "then iis_init";
    EXPECT_LT(iisInit, lcdOn) << "then lcd_on";
    EXPECT_LT(lcdOn, keypadOpen) << "then keypad_open";
    EXPECT_EQ(board().codec.received().size(), 12u) << "the codec is set up once";

    EXPECT_EQ(reg(CLKCON) & 0x4480, 0x4480u);
    EXPECT_EQ(reg(PCONC) & 0xFF, 0xFFu) << "PC0..PC3 IISLRCK, IISDO, IISDI, IISCLK";
    EXPECT_EQ(reg(PUPC) & 0xF, 0xBu) << "only IISDI pulled up";
    EXPECT_EQ(reg(PCONE) & 0x30000, 0x20000u) << "PE8 CODECLK";
    EXPECT_NE(reg(PUPE) & 0x100, 0u);
    EXPECT_EQ(reg(IISPSR), 0x77u);
    EXPECT_EQ(reg(IISMOD) & 0x1FF, 0x9u);
    EXPECT_EQ(reg(IISFCON) & 0xF00, 0u);
    EXPECT_EQ(reg(IISCON) & 0x3F, 0u);
    for (std::uint32_t r : {BDISRC0, BDIDES0, BDICNT0}) EXPECT_EQ(reg(r), 0u) << hex32(r);
    EXPECT_EQ(board().read32(pISR_BDMA0), addressOf("isr_bdma0"));
    EXPECT_EQ(reg(INTMSK) & (BIT_BDMA0 | BIT_GLOBAL), 0u);
    EXPECT_FALSE(playing());
    runFor(milliseconds(50));
    EXPECT_TRUE(board().codec.output().empty()) << "the interface stays stopped";
    EXPECT_EQ(board().reportText(), "");
}

// A long run keeps only the latest of the output, and the listener (what
// writes --wav) still gets every frame, in order, as it is put out.
TEST_F(AudioPlayback, TheOutputKeptIsTheLatestAndTheListenerHearsEveryFrame) {
    const std::vector<StereoFrame> song = framesOf(mediaFile("marchaImperial"));
    constexpr std::size_t kKept = 1000;
    board().codec.setOutputKept(kKept);
    std::vector<StereoFrame> told;
    std::size_t blocksStarted = 0;
    board().codec.setOutputListener([&](const AudioBlock& block, bool starts) {
        told.push_back(block.frames.back());
        blocksStarted += starts;
    });
    const Picos start = board().now();
    ASSERT_NO_FATAL_FAILURE(play(kSong1, kSongBytes, false));
    board().runUntil(start + 100'100 * kFrame);
    ASSERT_FALSE(playing());

    EXPECT_EQ(told, song) << "every frame, in order";
    EXPECT_EQ(blocksStarted, 1u);
    const std::vector<StereoFrame> kept = heard();
    EXPECT_GE(kept.size(), kKept);
    EXPECT_LE(kept.size(), 2 * kKept);
    EXPECT_EQ(board().codec.outputFramesDropped() + kept.size(), song.size()) << "numbered since the start";
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), song.end() - static_cast<std::ptrdiff_t>(kept.size())))
        << "the latest frames";
    // The block kept starts where its first frame was put out.
    const AudioBlock& block = board().codec.output().front();
    EXPECT_NEAR(static_cast<double>(block.end() - start),
                static_cast<double>(song.size()) * 1e12 / block.rateHz, 1e12 / block.rateHz * 4);
    EXPECT_EQ(board().reportText(), "");
}

// The end interrupt comes with the last half-words still in the FIFO;
// isr_bdma0 lets them out before it stops the interface, so every frame plays.
TEST_F(AudioPlayback, DmaPlaybackPlaysTheSongOnceAndTheEndInterruptStopsIt) {
    const std::vector<StereoFrame> song = framesOf(mediaFile("marchaImperial"));
    ASSERT_EQ(song.size(), kSongBytes / 4);
    const Picos start = board().now();
    ASSERT_NO_FATAL_FAILURE(play(kSong1, kSongBytes, false));
    EXPECT_TRUE(playing());
    EXPECT_EQ(reg(BDISRC0), kSong1 | 0x50000000u);
    EXPECT_EQ(reg(BDIDES0), 0x71D18010u);
    EXPECT_EQ(reg(BDICNT0) & 0xF3FFFFFF, kSongBytes | 0x40D00000u);
    EXPECT_EQ(reg(IISCON) & 0x3F, 0x23u);
    EXPECT_EQ(reg(IISFCON) & 0xF00, 0xA00u);
    EXPECT_EQ(reg(IISMOD) & 0x1FF, 0x89u);

    board().runUntil(start + 99'900 * kFrame);
    EXPECT_TRUE(playing());
    board().runUntil(start + 100'100 * kFrame);
    EXPECT_FALSE(playing()) << "the end interrupt came";
    EXPECT_EQ(reg(IISCON) & 1, 0u) << "the interface is stopped";
    EXPECT_EQ(reg(INTPND) & BIT_BDMA0, 0u) << "and acknowledged";
    EXPECT_EQ(board().read32(pISR_BDMA0), addressOf("isr_bdma0"));

    const std::vector<StereoFrame> got = heard();
    ASSERT_EQ(board().codec.output().size(), 1u) << "one run without a gap";
    EXPECT_DOUBLE_EQ(board().codec.output()[0].rateHz, 15'625.0);
    ASSERT_EQ(got.size(), song.size()) << "every frame, none dropped or repeated";
    EXPECT_TRUE(std::equal(got.begin(), got.end(), song.begin())) << "the song's frames, in order, unchanged at 0 dB";
    runFor(milliseconds(100));
    EXPECT_EQ(heard().size(), got.size()) << "nothing after the end";
    EXPECT_EQ(board().reportText(), "");
}

TEST_F(AudioPlayback, PauseHaltsTheTransferAndContinueGoesOnFromWhereItStopped) {
    const std::vector<StereoFrame> song = ramp(4000, 3);  // 256 ms
    store(kFreeRam, song);
    ASSERT_NO_FATAL_FAILURE(play(kFreeRam, 4 * 4000, false));
    runFor(milliseconds(100));
    call("iis_pausewav");
    EXPECT_FALSE(playing());
    EXPECT_EQ(reg(IISCON) & 1, 0u);
    const std::size_t atPause = heard().size();
    EXPECT_NEAR(static_cast<double>(atPause), 100.0 / 0.064, 3.0);
    runFor(milliseconds(300));
    EXPECT_EQ(heard().size(), atPause) << "nothing while paused, and no end interrupt";
    EXPECT_FALSE(playing());

    call("iis_continuewav");
    EXPECT_TRUE(playing());
    runFor(milliseconds(200));
    EXPECT_FALSE(playing()) << "the rest has played and ended";
    const std::vector<StereoFrame> got = heard();
    ASSERT_EQ(got.size(), song.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), song.begin())) << "resumed where it stopped: no repeat, no gap";
    EXPECT_EQ(board().reportText(), "");
}

TEST_F(AudioPlayback, LoopingPlaybackRepeatsUntilTheInterfaceIsSetUpAgain) {
    const std::vector<StereoFrame> pass = ramp(500, 7);  // 32 ms
    store(kFreeRam, pass);
    ASSERT_NO_FATAL_FAILURE(play(kFreeRam, 4 * 500, true));
    EXPECT_EQ(reg(BDICNT0) & 0xF3FFFFFF, 2000u | 0x40300000u);
    runFor(milliseconds(200));
    EXPECT_TRUE(playing()) << "a loop does not end by itself";
    const std::vector<StereoFrame> got = heard();
    ASSERT_GE(got.size(), 3000u);
    for (std::size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], pass[k % pass.size()]) << "frame " << k;

    call("iis_init", {IIS_DMA});
    EXPECT_FALSE(playing());
    const std::size_t stopped = heard().size();
    runFor(milliseconds(50));
    EXPECT_EQ(heard().size(), stopped);
    EXPECT_EQ(board().reportText(), "");
}

// A caller with the end interrupt shut out, as inside another handler, would
// wait for ever here: the player never starts a song while one is marked running.
TEST_F(AudioPlayback, ASecondPlaybackWaitsForTheFirstOneToEnd) {
    store(kFreeRam, ramp(1000, 1));
    store(kFreeRam + 0x1000, ramp(500, 2));
    ASSERT_NO_FATAL_FAILURE(play(kFreeRam, 4000, false));
    const std::optional<std::uint32_t> second = board().call("iis_playwav", {kFreeRam + 0x1000, 2000, 0}, seconds(1));
    ASSERT_TRUE(second.has_value()) << "the end interrupt lets it go on";
    EXPECT_GE(board().now(), board().codec.output().front().timeOf(995)) << "not before the first one's end";
    runFor(milliseconds(50));
    // The first one whole, then the second whole.
    const std::vector<StereoFrame> first = ramp(1000, 1), then = ramp(500, 2);
    std::vector<StereoFrame> expected = first;
    expected.insert(expected.end(), then.begin(), then.end());
    EXPECT_EQ(heard(), expected);

    // Continued after its end: marked as running while nothing moves, so the next start waits.
    call("iis_continuewav");
    EXPECT_TRUE(playing());
    EXPECT_FALSE(board().call("iis_playwav", {kFreeRam, 4000, 0}, milliseconds(200)).has_value());
}

TEST_F(AudioPlayback, PollingPlaybackSendsEveryFrameThroughTheFifoInOrder) {
    call("iis_init", {IIS_POLLING});
    EXPECT_EQ(reg(IISMOD) & 0x1FF, 0xC9u);
    EXPECT_EQ(reg(IISFCON) & 0xF00, 0x300u);
    EXPECT_EQ(reg(IISCON) & 0x3F, 0x03u);
    const std::vector<StereoFrame> song = ramp(64, -5);
    store(kFreeRam, song);
    const std::size_t mark = board().bus.writeLog().size();
    const Picos before = board().now();
    call("iis_playwav", {kFreeRam, 4 * 64, 1});
    EXPECT_GE(board().now() - before, 62 * kFrame) << "returns once the last frame is in the FIFO";
    const std::vector<DeviceWrite> fifo = writesTo(IISFIF, mark);
    ASSERT_EQ(fifo.size(), 128u) << "the loop argument is ignored";
    for (std::size_t i = 0; i < fifo.size(); ++i) {
        const std::int16_t sample = i % 2 == 0 ? song[i / 2].left : song[i / 2].right;
        EXPECT_EQ(fifo[i].value, static_cast<std::uint32_t>(static_cast<std::int32_t>(sample))) << "write " << i;
        EXPECT_EQ(fifo[i].size, 4u);
    }
    EXPECT_TRUE(writesTo(BDICNT0, mark).empty()) << "no DMA";
    runFor(milliseconds(5));
    // The interface ran before the first sample: the codec hears the samples in
    // order after some silence, their channels as the slots happened to fall.
    std::vector<std::int16_t> halves;
    for (const StereoFrame& f : heard()) {
        halves.push_back(f.left);
        halves.push_back(f.right);
    }
    const auto at = std::find(halves.begin(), halves.end(), song[0].left);
    ASSERT_NE(at, halves.end());
    ASSERT_GE(halves.end() - at, 128);
    for (std::size_t i = 0; i < 128; ++i)
        EXPECT_EQ(at[i], i % 2 == 0 ? song[i / 2].left : song[i / 2].right) << "half-word " << i;
    EXPECT_FALSE(playing()) << "polling marks nothing as running";
}

TEST_F(AudioPlayback, RecordingFillsTheArrayFromTheAdcByDmaAndByPolling) {
    const std::vector<StereoFrame> input = ramp(200, 4);
    board().codec.setAdcInput(input);
    call("iis_recwav", {kFreeRam, 4 * 200});
    EXPECT_TRUE(playing());
    EXPECT_EQ(reg(BDISRC0), 0x71D18010u);
    EXPECT_EQ(reg(BDIDES0), kFreeRam | 0x90000000u);
    EXPECT_EQ(reg(IISCON) & 0x3F, 0x13u);
    runFor(milliseconds(20));
    EXPECT_FALSE(playing()) << "a recording ends with the interrupt";
    std::vector<StereoFrame> recorded(200);
    ASSERT_TRUE(board().bus.readMemory(kFreeRam, recorded.data(), 800));
    EXPECT_EQ(recorded, input);

    call("iis_init", {IIS_POLLING});
    const std::vector<StereoFrame> more = ramp(40, 6);
    board().codec.setAdcInput(more);
    call("iis_recwav", {kFreeRam + 0x1000, 4 * 16});
    std::vector<StereoFrame> polled(16);
    ASSERT_TRUE(board().bus.readMemory(kFreeRam + 0x1000, polled.data(), 64));
    // The interface had been receiving since iis_init: the frames come in order, from where the input stood.
    const auto at = std::find(more.begin(), more.end(), polled[0]);
    ASSERT_NE(at, more.end()) << "not from the input";
    ASSERT_GE(more.end() - at, 16);
    EXPECT_TRUE(std::equal(polled.begin(), polled.end(), at));
}

TEST_F(AudioPlayback, AnyOtherModeMakesTheTransfersDoNothing) {
    call("iis_init", {3});
    EXPECT_EQ(reg(IISPSR), 0x77u);
    const std::size_t mark = board().bus.writeLog().size();
    call("iis_playwav", {kSong1, kSongBytes, 0});
    call("iis_recwav", {kFreeRam, 400});
    EXPECT_EQ(board().bus.writeLog().size(), mark) << "no register written";
    EXPECT_FALSE(playing());
}

}  // namespace
}  // namespace vuzo::testing
