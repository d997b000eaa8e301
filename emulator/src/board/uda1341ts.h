// The board's UDA1341TS audio codec, after the Philips UDA1341TS data sheet:
// its L3 control bus as the codec sees the chip's port pins, its registers,
// and what its DAC puts out, kept as samples with their emulated times.
//
// L3, wired to L3MODE = PB4, L3CLOCK = PB5, L3DATA = PA9. The codec takes the
// level of L3DATA at each rising edge of L3CLOCK, least significant bit first,
// eight bits a byte; L3MODE low makes it an address byte, high a data byte
// (its level at the byte's last edge counts). An address byte carries the
// device address in bits 7..2 (000101 for this codec) and the data type in
// bits 1..0: DATA0 (00), DATA1 (01), STATUS (10). Following data bytes go to
// the registers of that type, until the next address byte; an address byte
// for another device deselects the codec. A change of L3MODE between the
// first and the eighth bit of a byte cuts it short: its bits are dropped, with
// a warning. The bus timing (clock high and low times, set-up and hold) is not
// checked.
//
// Registers, by the data sheet's data bytes:
// - STATUS, bit 7 = 0: RST (6), SC system clock (5:4: 00 512 fs, 01 384 fs,
//   10 256 fs), IF input format (3:1: 000 IIS, 001..011 LSB-justified 16, 18,
//   20 bits, 100 MSB-justified, 101..111 LSB-justified input with MSB-justified
//   output), DC filter (0). Bit 7 = 1: OGS output gain +6 dB (6), IGS input
//   gain +6 dB (5), PAD ADC polarity (4), PDA DAC polarity (3), DS double speed
//   (2), PC power control (1: ADC, 0: DAC).
// - DATA0, by bits 7..6: 00 volume VC (5:0, an attenuation: 0 and 1 are 0 dB,
//   then 1 dB steps to -50 dB at 51, then -52, -54, -57, -60, -66 dB, and
//   57..63 mute); 01 bass boost BB (5:2) and treble TR (1:0); 10 peak
//   detection position (5), de-emphasis (4:3), mute (2), mode (1:0); 11 the
//   extended registers: 110xxAAA selects register AAA, 111DDDDD writes DDDDD
//   into the register selected last. Extended registers: 0 mixer gain MA, 1
//   mixer gain MB, 2 MIC sensitivity (4:2) and mixer mode (1:0), 4 AGC (4) and
//   input gain IG bits 1..0, 5 input gain IG bits 6..2, 6 AGC time constant
//   (4:2) and AGC output level (1:0); 3 and 7 are not used (a warning).
// - DATA1 is the codec's peak-level read-back, which would drive L3DATA: not
//   modelled (a warning; the bytes are logged).
//
// Readings chosen where the data sheet leaves room:
// - Power-on values: every field 0 (512 fs, IIS input, DC filter off, 0 dB,
//   flat, unmuted, extended registers 0, both converters off).
// - A status byte with RST set puts every register but the status byte's own
//   fields back to those values, and the outputs are silent until a status
//   byte with RST clear releases the reset. Registers written meanwhile keep
//   what was written.
//
// Audio. A frame from the IIS (receiveFrame) reaches the DAC only while PC0,
// PC1 and PC3 are in their IIS functions and PE8 in CODECLK with the clock
// running (otherwise it is lost, with a warning); the codec checks that the
// frame rate is CODECLK / SC and that the line format matches IF (a warning
// each), and takes the left channel by the IISLRCK level the IIS uses. The
// DAC output applies, per sample, the volume and OGS as a gain rounded to the
// nearest integer and saturated, PDA, mute, the power of the DAC and reset;
// bass, treble, de-emphasis, the peak detector, double speed and the soft
// mute ramp are not modelled (a warning when one is set). Every frame the DAC
// gets is captured, silence included, in blocks of frames at one rate with no
// gap between them, and handed to the output listener as it is; the blocks
// are kept bounded, the last kOutputKept frames at least (a listener that
// writes a file sees them all). The ADC sends (adcFrame) the frames of its input, which
// stands for what the ADC digitises (setAdcInput), inverted by PAD, while the
// ADC is powered and out of reset; otherwise, or once the input is used up,
// silence. Its input gain, AGC and mixer are only kept as settings.
//
// Time. A frame is captured with the time of the IIS slot that brought it,
// which may be caught up later than it happened: the IIS hands over the
// frames nobody has looked at only when they could be seen. So the codec
// brings the IIS up to date (the sync given with setIisSync) before and after
// anything that changes what a frame turns into (an L3 byte, a new ADC input)
// and before its output or its input is looked at, and it tells the IIS
// whether frames may pass unseen (framesPassQuietly: they may while they
// would draw no new warning). The pins' functions are the one input the codec
// is not told of: a change of PCONC or PCONE while frames pass unseen counts
// for all of them from the last catch-up on, not from the write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "chip/iis.h"
#include "core/recent_history.h"
#include "core/saved_state.h"
#include "core/time.h"

namespace vuzo {

class Diagnostics;
class Gpio;
class Scheduler;

enum class L3Mode : std::uint8_t { Address, Data };

struct L3Byte {
    L3Mode mode;
    std::uint8_t value;
    Picos time;  // of the byte's last rising edge of L3CLOCK
    bool operator==(const L3Byte&) const = default;
};

struct CodecState {
    enum class SystemClock : std::uint8_t { Fs512 = 0, Fs384 = 1, Fs256 = 2, NotUsed = 3 };
    enum class InputFormat : std::uint8_t {
        Iis = 0, Lsb16 = 1, Lsb18 = 2, Lsb20 = 3, Msb = 4, Lsb16MsbOut = 5, Lsb18MsbOut = 6, Lsb20MsbOut = 7,
    };
    enum class DeEmphasis : std::uint8_t { None = 0, Fs32kHz = 1, Fs44k1Hz = 2, Fs48kHz = 3 };

    bool resetSeen = false;  // a status byte with RST set since power-on
    bool inReset = false;    // ... and none with RST clear since

    // STATUS, first form
    SystemClock systemClock = SystemClock::Fs512;
    InputFormat inputFormat = InputFormat::Iis;
    bool dcFilter = false;
    // STATUS, second form
    bool outputGain6dB = false;
    bool inputGain6dB = false;
    bool adcInverted = false;
    bool dacInverted = false;
    bool doubleSpeed = false;
    bool adcOn = false;
    bool dacOn = false;

    // DATA0
    std::uint8_t volume = 0;  // VC, the attenuation code
    double volumeDb = 0;      // what VC means; -infinity for the muting codes
    std::uint8_t bassBoost = 0;
    std::uint8_t treble = 0;
    bool peakAfterTone = false;
    DeEmphasis deEmphasis = DeEmphasis::None;
    bool mute = false;
    std::uint8_t mode = 0;  // 00 flat, 01 and 10 minimum, 11 maximum

    // DATA0 extended registers
    std::uint8_t mixerGain1 = 0;  // MA
    std::uint8_t mixerGain2 = 0;  // MB
    std::uint8_t micSensitivity = 0;
    std::uint8_t mixerMode = 0;  // 00 double differential, 01 input 1, 10 input 2, 11 digital mixer
    bool agc = false;
    std::uint8_t inputGain = 0;  // IG, 7 bits
    std::uint8_t agcTimeConstant = 0;
    std::uint8_t agcOutputLevel = 0;

    unsigned systemClockFs() const;  // 512, 384, 256; 0 for the unused code
    bool operator==(const CodecState&) const = default;
};

// The DAC's output: frames at one rate, one after another from `start`.
struct AudioBlock {
    Picos start;
    double rateHz;
    std::vector<StereoFrame> frames;

    Picos timeOf(std::size_t frame) const;
    Picos end() const { return timeOf(frames.size()); }
};

// Saved with the board (see core/saved_state.h): the registers and the L3
// receiver, and where the recording being played to the ADC has got to.
// What the codec put out and was sent so far (output(), received()) is the
// run's record, not state: a loaded board's starts empty.
struct Uda1341tsState {
    static constexpr unsigned kVersion = 2;
    enum class Selected : std::uint8_t { Data0 = 0, Data1 = 1, Status = 2, Nothing };

    // A problem of one kind as the checks find it, every frame, without
    // its text: the numbers that make it what it is (the same problem, the
    // same key). Kind 0: no problem.
    struct Problem {
        unsigned kind = 0;
        double first = 0, second = 0;
        unsigned detail = 0;
        bool operator==(const Problem&) const = default;
        explicit operator bool() const { return kind != 0; }
    };

    // Warns once for each new problem of one kind; quiet again once it
    // clears. The warning's text is made only when it is given.
    struct Complaint {
        template <typename Text>
        void check(Diagnostics& diag, const Problem& problem, Text&& text) {
            if (update(problem)) warn(diag, text());
        }
        // Takes `problem` in as check() does; true if check() would warn.
        bool update(const Problem& problem);
        static void warn(Diagnostics& diag, std::string text);
        Problem last;
        bool operator==(const Complaint&) const = default;
    };

    CodecState state_;

    bool modeLevel_ = true;
    bool clockLevel_ = true;
    unsigned bitCount_ = 0;
    std::uint8_t shift_ = 0;
    Selected selected_ = Selected::Nothing;
    int extendedAddress_ = -1;  // none selected since the last reset

    Picos lastFrameTime_ = 0;
    std::uint64_t adcNext_ = 0;

    Complaint wiringComplaint_;
    Complaint adcWiringComplaint_;
    Complaint clockComplaint_;
    Complaint formatComplaint_;
    Complaint featureComplaint_;
    Complaint data1Complaint_;
    bool operator==(const Uda1341tsState&) const = default;
};

class Uda1341ts : public Saves<Uda1341tsState> {
public:
    static constexpr unsigned kL3ModePin = 4;   // PB4
    static constexpr unsigned kL3ClockPin = 5;  // PB5
    static constexpr unsigned kL3DataPin = 9;   // PA9
    static constexpr std::uint8_t kDeviceAddress = 0x05;

    Uda1341ts(Gpio& gpio, const Iis& iis, const Scheduler& scheduler, Diagnostics& diag);
    Uda1341ts(const Uda1341ts&) = delete;
    Uda1341ts& operator=(const Uda1341ts&) = delete;

    CodecState state() const { return state_; }
    // The L3 bytes taken in: the last kL3Kept at least, in a long run.
    static constexpr std::size_t kL3Kept = std::size_t{1} << 12;
    const std::vector<L3Byte>& received() const { return received_.entries(); }

    // The IIS side, as the board wires it.
    void receiveFrame(std::int16_t left, std::int16_t right);
    StereoFrame adcFrame();

    // The output kept: the frames numbered outputFramesDropped() on, in
    // order (a frame's number counts every frame since power-on, or since
    // the board was loaded).
    static constexpr std::size_t kOutputKept = std::size_t{1} << 21;  // over two minutes at 15,625 Hz
    const std::vector<AudioBlock>& output() const {
        syncIis();
        return output_;
    }
    std::size_t outputFramesDropped() const { return outputDropped_; }
    void setOutputKept(std::size_t frames) { outputKept_ = frames == 0 ? 1 : frames; }
    // Drops what is kept; the numbering goes on.
    void clearOutput() {
        syncIis();
        outputDropped_ += outputFrames_;
        outputFrames_ = 0;
        output_.clear();
    }
    // Told of every frame as it is captured: the frame is block.frames.back();
    // `starts` when it begins a new block.
    using OutputListener = std::function<void(const AudioBlock& block, bool starts)>;
    void setOutputListener(OutputListener listener) { outputListener_ = std::move(listener); }
    void setAdcInput(std::vector<StereoFrame> frames);
    std::size_t adcInputLeft() const {
        syncIis();
        return adcInput_.size() - adcNext_;
    }

    void setIisSync(std::function<void()> sync) { iisSync_ = std::move(sync); }
    // Whether frames played (sending) and recorded (receiving) may pass with
    // nothing reported, as long as nothing changes on either side.
    bool framesPassQuietly(bool sending, bool receiving) const;

    // The gain follows from the registers; a loaded board's output starts afresh.
    void stateLoaded();

private:
    void onPortB(std::uint32_t oldLevels, std::uint32_t newLevels);
    void takeBit(bool dataMode);
    void byteReceived(L3Mode mode, std::uint8_t value);
    void writeStatus(std::uint8_t value);
    void writeData0(std::uint8_t value);
    void writeExtended(unsigned reg, std::uint8_t value);
    void resetRegisters();
    void updateGain();
    void checkUnmodelledFeatures();

    // What the pins and the IIS let through, and its text.
    Problem wiringProblem(bool playback) const;
    static std::string wiringText(const Problem& problem, bool playback);
    void checkLine(bool playback);
    // The clock and the format problems checkLine() warns of, and their texts.
    std::pair<Problem, Problem> lineProblems(bool playback) const;
    static std::string clockText(const Problem& problem);
    static std::string formatText(const Problem& problem);
    void syncIis() const {
        if (iisSync_) iisSync_();
    }
    void capture(StereoFrame frame);
    std::int16_t dacSample(std::int16_t sample) const;

    Gpio& gpio_;
    const Iis& iis_;
    const Scheduler& scheduler_;
    Diagnostics& diag_;

    double gain_ = 0;  // of the DAC path, 0 when silent
    RecentHistory<L3Byte> received_{kL3Kept};

    void dropOldOutput();

    std::vector<AudioBlock> output_;
    std::size_t outputFrames_ = 0;   // in output_
    std::size_t outputDropped_ = 0;  // before output_'s first frame
    std::size_t outputKept_ = kOutputKept;
    OutputListener outputListener_;
    std::vector<StereoFrame> adcInput_;
    std::function<void()> iisSync_;
};

}  // namespace vuzo
