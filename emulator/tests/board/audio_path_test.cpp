// The whole audio path of the board: the codec set up over L3, IIS and BDMA0
// programmed through the bus exactly as the firmware's drivers program them,
// and what the codec's DAC puts out (or the ADC brings in).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "board/s3cev40.h"
#include "support/firmware_fixture.h"
#include "support/l3_master.h"

namespace vuzo::testing {
namespace {

// Plays and records sound through the emulated board and checks the frames, their times and rate,
// the end interrupt and the board's reports. Most tests write the registers themselves: the
// fixture sets up the clock and pins, L3 commands configure the codec, iisInitDma prepares the
// interface and playwav or recwav starts the transfer. Board time moves when a test advances it or
// when an L3 pin is written. The last two tests boot the firmware instead and check that its own
// drivers lead to the same behaviour.
constexpr std::uint32_t PLLCON = 0x01D80000, CLKCON = 0x01D80004;
constexpr std::uint32_t PCONC = 0x01D20010, PUPC = 0x01D20018, PCONE = 0x01D20028, PUPE = 0x01D20030;
constexpr std::uint32_t INTPND = 0x01E00004, INTMSK = 0x01E0000C, I_ISPC = 0x01E00024;
constexpr std::uint32_t IISCON = 0x01D18000, IISMOD = 0x01D18004, IISPSR = 0x01D18008, IISFCON = 0x01D1800C;
constexpr std::uint32_t BDCON0 = 0x01F80000, BDISRC0 = 0x01F80004, BDIDES0 = 0x01F80008, BDICNT0 = 0x01F8000C;
// BIT_BDMA0 is the same bit in all three interrupt registers: it shows the end interrupt in
// INTPND, clears it through I_ISPC and, when 0 in INTMSK, lets it through.
constexpr std::uint32_t BIT_BDMA0 = 1u << 17, BIT_GLOBAL = 1u << 26;

constexpr std::uint32_t kSong = 0x0C200000;
// One stereo frame at 15,625 frames a second: 1 / 15,625 s is 64 us.
constexpr Picos kFrame = microseconds(64);

// Gives each test a fresh board with its clock and pins ready but the codec and the interface
// untouched, so a test can leave out or change a step of the set-up.
class AudioPath : public ::testing::Test {
protected:
    Board board;
    // Drives the L3 lines through the port registers. Each write is followed by 500 ns of board
    // time, so the codec sees the edges one after another; sending a command therefore moves the
    // clock.
    L3Master l3{[this](std::uint32_t offset, std::uint32_t value) {
                    set(Gpio::kBase + offset, value);
                    advance(nanoseconds(500));
                },
                [this](std::uint32_t offset) { return get(Gpio::kBase + offset); }};

    void set(std::uint32_t address, std::uint32_t value) { board.bus.sfrWrite(address, value, 4); }
    std::uint32_t get(std::uint32_t address) { return board.bus.sfrRead(address, 4); }
    // Moves the scheduler directly, without going through the board's runUntil. With no firmware
    // started, an interrupt that comes up stays pending for the test to see.
    void advance(Picos dt) { board.scheduler.advanceTo(board.now() + dt); }

    // sys_init's part: 64 MHz, the port data registers high before the L3 and LED pins become outputs.
    void SetUp() override {
        set(PLLCON, 0x38021);
        set(Gpio::kBase + Gpio::PDATA, 0xFFFFFFFF);
        set(Gpio::kBase + Gpio::PCONA, 0xFE);
        set(Gpio::kBase + Gpio::PDATB, 0xFFFFFFFF);
        set(Gpio::kBase + Gpio::PCONB, 0x14F);
    }

    // iis_init(IIS_DMA), with bdma0_init and bdma0_open's register writes.
    void iisInitDma(bool takePins = true) {
        set(CLKCON, get(CLKCON) | 0x4480);
        // Without this step the port pins are not switched to the interface, which is what the
        // test of the missing pins needs.
        if (takePins) {
            set(PCONC, get(PCONC) | 0xFF);
            set(PUPC, (get(PUPC) & ~0xFu) | 0xB);
            set(PCONE, (get(PCONE) & ~0x30000u) | 0x20000);
            set(PUPE, get(PUPE) | 0x100);
        }
        set(IISPSR, 0x77);
        set(IISMOD, 0x9);
        set(IISFCON, 0);
        set(IISCON, 0);
        set(CLKCON, get(CLKCON) | 0x80);
        // The DMA registers are cleared and an old pending bit is wiped before the mask is opened,
        // so no leftover interrupt gets through.
        for (std::uint32_t r : {BDCON0, BDISRC0, BDIDES0, BDICNT0}) set(r, 0);
        set(I_ISPC, BIT_BDMA0);
        set(INTMSK, get(INTMSK) & ~(BIT_GLOBAL | BIT_BDMA0));
    }

    // iis_playwav in DMA mode, as it writes the registers.
    void playwav(std::uint32_t buffer, std::uint32_t length, bool loop) {
        set(BDISRC0, buffer | 0x50000000);
        set(BDIDES0, 0x71D18010);
        set(BDCON0, 0);
        set(BDICNT0, length | (loop ? 0x44300000 : 0x44D00000));
        set(IISMOD, (get(IISMOD) & ~0xC0u) | 0x80);
        set(IISFCON, 0xA00);
        set(IISCON, 0x23);
    }

    // iis_recwav in DMA mode.
    void recwav(std::uint32_t buffer, std::uint32_t length) {
        set(BDISRC0, 0x71D18010);
        set(BDIDES0, buffer | 0x90000000);
        set(BDCON0, 0);
        set(BDICNT0, length | 0x44D00000);
        set(IISMOD, (get(IISMOD) & ~0xC0u) | 0x40);
        set(IISFCON, 0x500);
        set(IISCON, 0x13);
    }

    // Copies the frames as they lie in host memory, which takes a StereoFrame to be exactly 4
    // bytes, two 16-bit samples.
    void store(std::uint32_t address, const std::vector<StereoFrame>& frames) {
        board.writeBytes(address, {reinterpret_cast<const std::uint8_t*>(frames.data()), frames.size() * 4});
    }

    // Every captured frame whose time lies in [from, to).
    std::vector<StereoFrame> captured(Picos from, Picos to) const {
        std::vector<StereoFrame> out;
        // Looks at the time of each frame rather than of its block, since one block may begin long
        // before the interval and run past it.
        for (const AudioBlock& b : board.codec.output())
            for (std::size_t i = 0; i < b.frames.size(); ++i)
                if (b.timeOf(i) >= from && b.timeOf(i) < to) out.push_back(b.frames[i]);
        return out;
    }

    bool reported(const std::string& text) const { return board.reportText().find(text) != std::string::npos; }
};

// Samples and what the DAC makes of them at VC 7, -6 dB.
const struct { StereoFrame in, out; } kAt6dBDown[] = {
    {{1000, -20000}, {501, -10024}}, {{32767, -32768}, {16422, -16423}}, {{0, 1}, {0, 1}},
    {{2, -3}, {1, -2}},              {{12345, -7}, {6187, -4}},          {{4096, -4096}, {2053, -2053}},
    {{999, -999}, {501, -501}},      {{30000, -1}, {15036, -1}},
};

// Plays 40 frames once, without looping, and follows them to the end interrupt, through the
// silence after it and past the stop of the interface.
TEST_F(AudioPath, PlaysTheArrayThatIisPlaywavStartsWithTheVolumeApplied) {
    std::vector<StereoFrame> song, expected;
    // Five passes over eight samples make 40 frames, or 160 bytes of DMA.
    for (int pass = 0; pass < 5; ++pass)
        for (const auto& s : kAt6dBDown) {
            song.push_back(s.in);
            expected.push_back(s.out);
        }
    store(kSong, song);
    l3.codecStartUp(0x07);
    iisInitDma();

    const Picos start = board.now();
    playwav(kSong, static_cast<std::uint32_t>(song.size() * 4), false);
    // Ten frame times more than the song has, to see what comes out once the data is used up.
    advance((song.size() + 10) * kFrame);

    EXPECT_TRUE(get(INTPND) & BIT_BDMA0) << "the end interrupt";
    const auto& blocks = board.codec.output();
    ASSERT_EQ(blocks.size(), 1u);
    // The first frame is complete one frame time after the interface starts.
    EXPECT_EQ(blocks[0].start, start + kFrame);
    EXPECT_DOUBLE_EQ(blocks[0].rateHz, 15'625.0);
    // The interface goes on clocking after the DMA ends, so 50 frames come out: the 40 of the song
    // and 10 of silence.
    ASSERT_EQ(blocks[0].frames.size(), song.size() + 10);
    EXPECT_EQ(std::vector<StereoFrame>(blocks[0].frames.begin(), blocks[0].frames.begin() + song.size()), expected);
    for (std::size_t k = song.size(); k < blocks[0].frames.size(); ++k)
        EXPECT_EQ(blocks[0].frames[k], StereoFrame{}) << "nothing left to send: frame " << k;
    EXPECT_EQ(board.reportText(), "");

    // isr_bdma0 stops the interface: the codec gets nothing more.
    set(IISCON, get(IISCON) & ~1u);
    // The number is copied because blocks refers to the codec's live output. The 10 ms that follow
    // would add about 156 frames if the interface still ran.
    const std::size_t frames = blocks[0].frames.size();
    advance(milliseconds(10));
    EXPECT_EQ(board.codec.output().size(), 1u);
    EXPECT_EQ(board.codec.output()[0].frames.size(), frames);
}

// Loops four equal frames, so whatever moment is captured, the expected value depends on the
// codec's settings alone.
TEST_F(AudioPath, VolumeMutePowerGainAndPolarityShapeTheOutput) {
    store(kSong, std::vector<StereoFrame>(4, StereoFrame{10000, -10000}));
    l3.codecStartUp(0x00);
    iisInitDma();
    playwav(kSong, 16, true);

    // Each step builds on the settings left by the ones before, so their order matters. At -30 dB,
    // 10000 becomes 10000 x 0.0316 = 316; at +6 dB it becomes 10000 x 1.9953 = 19953, with the
    // sign turned by the inverted DAC.
    const struct { std::vector<std::pair<std::uint8_t, std::uint8_t>> commands; StereoFrame heard; const char* what; }
        steps[] = {
            {{}, {10000, -10000}, "0 dB"},
            {{{0x14, 0x84}}, {0, 0}, "muted"},
            {{{0x14, 0x1F}, {0x14, 0x80}}, {316, -316}, "-30 dB, unmuted"},
            {{{0x16, 0xA2}}, {0, 0}, "DAC off"},
            {{{0x14, 0x00}, {0x16, 0xC9}}, {-19953, 19953}, "+6 dB output gain, DAC inverted, DAC on"},
            {{{0x14, 0x3F}, {0x16, 0xA1}}, {0, 0}, "VC 63"},
        };
    for (const auto& step : steps) {
        for (const auto& [address, data] : step.commands) l3.send(address, {data});
        // Taken after the commands, which use board time themselves, so no frame from before the
        // change is captured.
        const Picos from = board.now();
        advance(milliseconds(2));
        const auto heard = captured(from, board.now());
        // 2 ms hold about 31 frames. The check also keeps the loop below from passing on an empty
        // capture.
        ASSERT_GE(heard.size(), 30u) << step.what;
        for (const StereoFrame& f : heard) ASSERT_EQ(f, step.heard) << step.what;
    }
    // Muting and switching the DAC off left no gap, which would have begun a second block.
    EXPECT_EQ(board.codec.output().size(), 1u) << "a silent DAC still puts out frames";
}

// Swapping the meaning of the channel clock swaps the two samples within a frame: {1, 2} is heard
// as {2, 1}, with the frames still in order.
TEST_F(AudioPath, TheIisChannelPolarityDecidesWhichChannelTheCodecTakesAsLeft) {
    store(kSong, {{1, 2}, {3, 4}});
    l3.codecStartUp();
    iisInitDma();
    set(IISMOD, 0x29);  // left channel while IISLRCK is high
    playwav(kSong, 8, false);
    // Two frames are sent and the first comes out after one frame time, so three frame times cover
    // both.
    advance(3 * kFrame);
    const auto heard = captured(0, kNever);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard[0], (StereoFrame{2, 1}));
    EXPECT_EQ(heard[1], (StereoFrame{4, 3}));
}

TEST_F(AudioPath, WithoutItsPinsTheCodecHearsNothing) {
    store(kSong, std::vector<StereoFrame>(8, StereoFrame{5, 5}));
    l3.codecStartUp();
    // Everything but the pins is set up, so the missing pins are the one reason for the silence.
    iisInitDma(false);
    playwav(kSong, 32, false);
    advance(20 * kFrame);
    EXPECT_TRUE(board.codec.output().empty());
    EXPECT_TRUE(reported("the codec hears no IIS frames: PC0 (IISLRCK) is not in that function")) << board.reportText();
    // Twenty frame times pass with the fault present, yet it is reported a single time.
    EXPECT_EQ(board.diag.reports().size(), 1u) << "once: " << board.reportText();
}

TEST_F(AudioPath, ACodecClockedForAnotherRateIsReported) {
    store(kSong, std::vector<StereoFrame>(8, StereoFrame{5, 5}));
    // Uses the bare initialisation instead of the usual start-up, which would also set the system
    // clock. The interface supplies 15,625 x 256 = 4,000,000 Hz; a codec dividing that by 512
    // expects 7812.5 frames a second.
    l3.init();
    l3.send(0x16, {0xA1});  // DAC on; the system clock left at 512 fs
    iisInitDma();
    playwav(kSong, 32, false);
    advance(20 * kFrame);
    EXPECT_TRUE(reported("512 fs, expects 7812.5")) << board.reportText();
    EXPECT_FALSE(board.codec.output().empty()) << "played all the same";
}

// Records the same six frames twice, with the ADC on and then off, and checks both the memory and
// how much of the input was used up.
TEST_F(AudioPath, RecordingTakesTheAdcInputWhileTheAdcIsPowered) {
    const std::vector<StereoFrame> input{{11, -11}, {22, -22}, {33, -33}, {44, -44}, {55, -55}, {66, -66}};
    l3.codecStartUp();
    iisInitDma();
    board.codec.setAdcInput(input);
    // Six frames of 4 bytes make the 24 bytes of the transfer, so the DMA ends exactly with the
    // input.
    recwav(kSong, 24);
    advance(10 * kFrame);
    EXPECT_TRUE(get(INTPND) & BIT_BDMA0);
    std::vector<StereoFrame> recorded(6);
    ASSERT_TRUE(board.bus.readMemory(kSong, recorded.data(), 24));
    EXPECT_EQ(recorded, input);
    EXPECT_EQ(board.codec.adcInputLeft(), 0u);

    set(I_ISPC, BIT_BDMA0);
    set(IISCON, 0);
    l3.send(0x16, {0xA1});  // ADC off
    board.codec.setAdcInput(input);
    // A buffer of its own, 256 bytes further on, so the first recording cannot be mistaken for the
    // second.
    recwav(kSong + 0x100, 24);
    advance(10 * kFrame);
    ASSERT_TRUE(board.bus.readMemory(kSong + 0x100, recorded.data(), 24));
    EXPECT_EQ(recorded, std::vector<StereoFrame>(6)) << "a powered-down ADC sends silence";
    // The whole input is still waiting: an ADC that is off sends zeros without taking any of it.
    EXPECT_EQ(board.codec.adcInputLeft(), input.size());
}

// The real image: the codec as the player's start-up leaves it.
using AudioStartUp = FirmwareTest;

// Checks the codec twice over, by the state it ended in and by the bytes that led there, and then
// that the interface waits with its interrupt open.
TEST_F(AudioStartUp, TheFirmwareLeavesTheCodecConfiguredAndTheInterfaceIdle) {
    bootToMainLoop();
    const CodecState s = board().codec.state();
    EXPECT_TRUE(s.resetSeen);
    EXPECT_FALSE(s.inReset);
    EXPECT_EQ(s.systemClock, CodecState::SystemClock::Fs256);
    EXPECT_EQ(s.inputFormat, CodecState::InputFormat::Iis);
    EXPECT_EQ(s.volumeDb, 0.0);
    EXPECT_FALSE(s.mute);
    EXPECT_EQ(s.mixerMode, 1);
    EXPECT_TRUE(s.dacOn);
    EXPECT_TRUE(s.adcOn);
    std::vector<std::uint8_t> bytes;
    // Address and data bytes are collected alike, so the comparison fixes the whole sequence. It
    // ends with the DAC switched on alone (0xA1) and then the ADC as well (0xA3).
    for (const L3Byte& b : board().codec.received()) bytes.push_back(b.value);
    EXPECT_EQ(bytes,
              (std::vector<std::uint8_t>{0x16, 0x60, 0x20, 0x14, 0xC2, 0xE1, 0x14, 0x00, 0x16, 0xA1, 0x16, 0xA3}));

    EXPECT_EQ(board().bus.sfrRead(IISCON, 4) & 0x3F, 0u) << "stopped until a song starts";
    EXPECT_EQ(board().bus.sfrRead(BDICNT0, 4), 0u);
    // A 0 in the mask lets the interrupt through, so the end of the first song will be noticed.
    EXPECT_EQ(board().bus.sfrRead(INTMSK, 4) & BIT_BDMA0, 0u) << "the end interrupt is open";
    EXPECT_TRUE(board().codec.output().empty());
    EXPECT_EQ(board().reportText().find("L3"), std::string::npos) << board().reportText();
}

// The player with its songs: the select key plays song 0 to its end.
using AudioPlayer = PlayerTest;

// Plays a whole song through the firmware, with keys pressed along the way, and compares what is
// heard with the file frame by frame.
TEST_F(AudioPlayer, TheSongScreenPlaysTheSongsSamplesUntilTheEndInterruptStopsTheInterface) {
    bootToMainLoop();
    const std::vector<std::uint8_t>& bytes = mediaFile("BlackAndYellow");
    // Four bytes make one stereo frame. Copying them keeps the samples properly aligned, which a
    // cast of the byte buffer would not promise.
    std::vector<StereoFrame> song(bytes.size() / 4);
    std::memcpy(song.data(), bytes.data(), song.size() * 4);

    constexpr unsigned kSelect = 0x5, kMenu = 0x1, kForward = 0x7;
    board().inputs.hold(keyInput(kSelect), board().now() + milliseconds(1), milliseconds(40));
    // Long enough for the key press, from 1 ms to 41 ms, and for the firmware to react and start
    // the song.
    runFor(milliseconds(200));
    ASSERT_EQ(board().codec.output().size(), 1u) << "playing";
    // The keypad handler draws the menu twice while the song goes on underneath.
    board().inputs.hold(keyInput(kMenu), board().now() + seconds(1), milliseconds(60));
    // The presses come about 1 s and 3 s into a song of 6.4 s, so both fall while it plays.
    board().inputs.hold(keyInput(kForward), board().now() + seconds(3), milliseconds(60));
    // The song is already playing, so running for its full length again takes the board past its
    // end.
    runFor(song.size() * kFrame);

    const auto& blocks = board().codec.output();
    ASSERT_EQ(blocks.size(), 1u) << "one run, without a gap";
    EXPECT_DOUBLE_EQ(blocks[0].rateHz, 15'625.0);
    const auto& heard = blocks[0].frames;
    // No silent frames follow here, unlike in the register test above: the firmware answers the
    // end interrupt and stops the interface in time.
    ASSERT_EQ(heard.size(), song.size()) << "exactly the song's frames, none dropped or repeated";
    EXPECT_TRUE(std::equal(heard.begin(), heard.end(), song.begin())) << "at 0 dB the DAC gets the samples unchanged";
    // At 15,625 frames a second: 64 us a frame, the last one 6.4 s after the first.
    EXPECT_EQ(blocks[0].timeOf(heard.size() - 1) - blocks[0].timeOf(0), (heard.size() - 1) * microseconds(64));
    EXPECT_EQ(board().bus.sfrRead(IISCON, 4) & 1u, 0u);
    EXPECT_EQ(call("iis_statuswav"), 0u);
    // The interface did not run out of data, even while the menu was being drawn.
    EXPECT_EQ(board().iis.underruns(), 0u);
}

}  // namespace
}  // namespace vuzo::testing
