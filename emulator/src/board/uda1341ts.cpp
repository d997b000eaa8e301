/*
 * Models the codec's control registers and its two audio directions. Clock edges on port B shift
 * in L3 bits, eight make a byte, and an address byte decides which register group the data bytes
 * after it reach; register writes end by recomputing the gain that played samples are scaled with.
 * Each stereo frame, played or recorded, is first checked against the pin functions and the IIS
 * settings, and a problem is reported when it changes. Played frames collect in output_ as blocks
 * of steady rate, trimmed from the front. Pending IIS frames are synced before control pins or ADC
 * input change, so that they see the earlier settings.
 */
#include "board/uda1341ts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <sstream>
#include <utility>

#include "chip/gpio.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {

namespace {

// Address bytes.
constexpr std::uint8_t kTypeMask = 0x3;

// STATUS: bit 7 tells the two forms apart.
constexpr std::uint8_t kSecondForm = 0x80;
// First form (bit 7 clear): the system clock code lies in bits 5..4 and the input format in bits
// 3..1, between these two flags.
constexpr std::uint8_t kReset = 0x40;
constexpr std::uint8_t kDcFilter = 0x01;
// Second form (bit 7 set): here 0x40 is the output gain, not the reset.
constexpr std::uint8_t kOutputGain = 0x40;
constexpr std::uint8_t kInputGain = 0x20;
constexpr std::uint8_t kAdcPolarity = 0x10;
constexpr std::uint8_t kDacPolarity = 0x08;
constexpr std::uint8_t kDoubleSpeed = 0x04;
constexpr std::uint8_t kAdcPower = 0x02;
constexpr std::uint8_t kDacPower = 0x01;

// DATA0: bits 7..6 tell the register; 11 is extended addressing.
enum : unsigned { kVolume = 0, kBassTreble = 1, kSoundFeatures = 2, kExtended = 3 };
// 0xC2 masks to 0xC0 and so selects extended register 2; 0xE5 masks to 0xE0 and is the data value
// 5.
constexpr std::uint8_t kExtendedKindMask = 0xE0;
constexpr std::uint8_t kExtendedAddress = 0xC0;  // 110xxAAA; 111DDDDD is extended data
constexpr std::uint8_t kPeakAfterTone = 0x20;
constexpr std::uint8_t kMute = 0x04;

// Stays minus infinity whatever is added to it; updateGain tests for it by equality.
constexpr double kMuted = -std::numeric_limits<double>::infinity();
constexpr double kOutputGainDb = 6.0;

// Codes 0 and 1 are full volume, then each step is 1 dB down to -50 dB at 51, and the steps widen
// to -66 dB at 56. Code 20 gives -19 dB; 57 and above are muted.
double volumeDbOf(unsigned vc) {
    if (vc <= 1) return 0;
    if (vc <= 51) return -static_cast<double>(vc - 1);
    switch (vc) {
        case 52: return -52;
        case 53: return -54;
        case 54: return -57;
        case 55: return -60;
        case 56: return -66;
        default: return kMuted;
    }
}

// The cast drops any fraction, so a caller that wants rounding does it first, as dacSample does.
std::int16_t saturate(double v) {
    return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

// The negative of -32768 is 32768, which a 16-bit sample cannot hold; through double it saturates
// to 32767.
std::int16_t inverted(std::int16_t v) { return saturate(-static_cast<double>(v)); }

enum class LineFormat { Iis, Msb, Lsb16, Lsb18, Lsb20 };

// What the codec expects on its data input (playback) or sends on its output.
LineFormat codecFormat(CodecState::InputFormat format, bool playback) {
    // Codes 1 to 3 are LSB-justified with 16, 18 and 20 bits both ways. Codes 5 to 7 mix the two:
    // MSB-justified on the output, LSB-justified on the input, so playback code 6 gives (6 & 3) -
    // 1 = 1, Lsb18. Code 4 must be gone before the table, where it would index -1.
    const auto code = static_cast<unsigned>(format);
    if (code == 0) return LineFormat::Iis;
    if (code == 4 || (!playback && code > 4)) return LineFormat::Msb;
    constexpr LineFormat kLsb[] = {LineFormat::Lsb16, LineFormat::Lsb18, LineFormat::Lsb20};
    return kLsb[(code & 0x3) - 1];
}

// The IIS side knows only IIS and MSB-justified framing, so 18 and 20 bit LSB formats match
// nothing. Lsb16 passes with 16 bits at 32 fs but not at 48 fs, where the slot has spare bits.
bool formatsMatch(LineFormat codec, const Iis::LineSettings& line) {
    switch (codec) {
        case LineFormat::Iis: return !line.msbJustified;
        case LineFormat::Msb: return line.msbJustified;
        // 16 bits filling a 16-bit slot sit the same either way.
        case LineFormat::Lsb16: return line.msbJustified && line.bitClockFs == 2 * line.bitsPerChannel;
        default: return false;
    }
}

const char* formatName(LineFormat f) {
    switch (f) {
        case LineFormat::Iis: return "IIS";
        case LineFormat::Msb: return "MSB-justified";
        case LineFormat::Lsb16: return "LSB-justified 16-bit";
        case LineFormat::Lsb18: return "LSB-justified 18-bit";
        case LineFormat::Lsb20: return "LSB-justified 20-bit";
    }
    return "?";
}

struct IisPin {
    Gpio::Port port;
    unsigned pin;
    unsigned function;  // the PCON field that gives the pin its IIS role
    const char* name;
};

// A rate or a frequency as a reader writes it: 15625, 7812.5.
std::string number(double value) {
    // Twelve digits keep a clock of 16934400 from printing as 1.69344e+07, as the stream's default
    // six would.
    std::ostringstream out;
    out.precision(12);
    out << value;
    return out.str();
}

constexpr IisPin kLrck{Gpio::Port::C, 0, 0x3, "PC0 (IISLRCK)"};
constexpr IisPin kDataOut{Gpio::Port::C, 1, 0x3, "PC1 (IISDO)"};
constexpr IisPin kDataIn{Gpio::Port::C, 2, 0x3, "PC2 (IISDI)"};
constexpr IisPin kBitClock{Gpio::Port::C, 3, 0x3, "PC3 (IISCLK)"};
constexpr IisPin kCodecClock{Gpio::Port::E, 8, 0x2, "PE8 (CODECLK)"};

}  // namespace

// 0 stands for the unused code; code that divides by the result must test for it first.
unsigned CodecState::systemClockFs() const {
    switch (systemClock) {
        case SystemClock::Fs512: return 512;
        case SystemClock::Fs384: return 384;
        case SystemClock::Fs256: return 256;
        case SystemClock::NotUsed: break;
    }
    return 0;
}

// Worked out from the block's start, not by adding up rounded periods, so the error does not grow:
// at 44100 Hz frame 100 is 2267573696 ps in, where a hundred rounded periods would make
// 2267573700.
Picos AudioBlock::timeOf(std::size_t frame) const {
    return start + static_cast<Picos>(std::llround(static_cast<double>(frame) * 1e12 / rateHz));
}

// True only when the problem differs from the last one and is a real one. Going back to no problem
// is silent but remembered, so the same problem coming back later is reported again.
bool Uda1341tsState::Complaint::update(const Problem& problem) {
    if (problem == last) return false;
    last = problem;
    return static_cast<bool>(problem);
}

void Uda1341tsState::Complaint::warn(Diagnostics& diag, std::string text) { diag.warning(std::move(text)); }

Uda1341ts::Uda1341ts(Gpio& gpio, const Iis& iis, const Scheduler& scheduler, Diagnostics& diag)
    : gpio_(gpio), iis_(iis), scheduler_(scheduler), diag_(diag) {
    // The levels at the start, so that the first change on the port is compared with real ones and
    // makes no false edge.
    modeLevel_ = gpio_.pinLevel(Gpio::Port::B, kL3ModePin);
    clockLevel_ = gpio_.pinLevel(Gpio::Port::B, kL3ClockPin);
    gpio_.onPinsChanged(Gpio::Port::B, [this](std::uint32_t oldLevels, std::uint32_t newLevels) {
        onPortB(oldLevels, newLevels);
    });
    resetRegisters();
}

// The gain is derived from the registers and has to follow the loaded ones. The record of bytes
// and output starts afresh, so the next frame played opens a new block.
void Uda1341ts::stateLoaded() {
    updateGain();
    received_.clear();
    output_.clear();
    outputFrames_ = 0;
    outputDropped_ = 0;
}

// The two reset flags survive because they tell of the reset itself; writeStatus updates them. The
// L3 selection and any bits shifted in so far are outside state_ and stay too.
void Uda1341ts::resetRegisters() {
    const bool seen = state_.resetSeen;
    const bool inReset = state_.inReset;
    state_ = CodecState{};
    state_.resetSeen = seen;
    state_.inReset = inReset;
    updateGain();
}

void Uda1341ts::onPortB(std::uint32_t, std::uint32_t newLevels) {
    const bool mode = (newLevels >> kL3ModePin) & 1u;
    const bool clock = (newLevels >> kL3ClockPin) & 1u;
    // Port B has other pins; a change on those alone ends here, before the sync.
    if (mode == modeLevel_ && clock == clockLevel_) return;
    // The frames so far were made with the registers as they were.
    syncIis();
    if (mode != modeLevel_) {
        modeLevel_ = mode;
        // A byte belongs to one mode, so counting starts again at a mode change; otherwise
        // leftover address bits would become the low bits of a data byte.
        if (bitCount_ != 0) {
            diag_.warning("L3 byte cut short: L3MODE went " + std::string(mode ? "high" : "low") + " after " +
                          std::to_string(bitCount_) + " of 8 bits (" + hex32(shift_) +
                          " so far); the bits are dropped");
            bitCount_ = 0;
            shift_ = 0;
        }
    }
    // Compared with the level before this change, so it has to be worked out before clockLevel_ is
    // overwritten. Falling edges take no bit.
    const bool risingEdge = clock && !clockLevel_;
    clockLevel_ = clock;
    if (risingEdge) takeBit(mode);
    syncIis();
}

// Bits arrive lowest first: 1, 0, 1 and five zeros make 0x05. Ones are only ever ORed in, so
// shift_ must be zero when a byte starts.
void Uda1341ts::takeBit(bool dataMode) {
    if (gpio_.pinLevel(Gpio::Port::A, kL3DataPin)) shift_ |= static_cast<std::uint8_t>(1u << bitCount_);
    if (++bitCount_ < 8) return;
    const std::uint8_t value = shift_;
    bitCount_ = 0;
    shift_ = 0;
    byteReceived(dataMode ? L3Mode::Data : L3Mode::Address, value);
}

// In an address byte bits 7..2 name the device and bits 1..0 the register group; group 3 selects
// nothing. Another device's address deselects the codec, so the data bytes meant for that device
// are ignored. A selection holds until the next address byte, and several data bytes may follow
// one address.
void Uda1341ts::byteReceived(L3Mode mode, std::uint8_t value) {
    received_.push_back({mode, value, scheduler_.now()});
    if (mode == L3Mode::Address) {
        const bool forUs = (value >> 2) == kDeviceAddress && (value & kTypeMask) != 0x3;
        selected_ = forUs ? static_cast<Selected>(value & kTypeMask) : Selected::Nothing;
        return;
    }
    switch (selected_) {
        case Selected::Status: writeStatus(value); break;
        case Selected::Data0: writeData0(value); break;
        case Selected::Data1:
            // The problem value is constant, so a further byte of this kind is nothing new to the
            // complaint.
            data1Complaint_.check(diag_, Problem{1}, [] {
                return "L3 data bytes after a DATA1 address: the codec's peak-level read-back is not modelled, it "
                       "does not drive L3DATA";
            });
            break;
        case Selected::Nothing: break;
    }
}

// A byte sets all the fields of its form, not just those that change: 0x83 turns ADC and DAC on
// and at the same time clears both gains, both inversions and double speed.
void Uda1341ts::writeStatus(std::uint8_t value) {
    if (value & kSecondForm) {
        state_.outputGain6dB = value & kOutputGain;
        state_.inputGain6dB = value & kInputGain;
        state_.adcInverted = value & kAdcPolarity;
        state_.dacInverted = value & kDacPolarity;
        state_.doubleSpeed = value & kDoubleSpeed;
        state_.adcOn = value & kAdcPower;
        state_.dacOn = value & kDacPower;
    } else {
        // The reset comes first because it would wipe the clock, format and filter taken from the
        // same byte below: 0x60 resets and then leaves clock code 2 and format code 0. inReset
        // lasts until a first-form byte without this bit; second-form bytes do not end it.
        if (value & kReset) {
            resetRegisters();
            state_.resetSeen = true;
            state_.inReset = true;
        } else {
            state_.inReset = false;
        }
        state_.systemClock = static_cast<CodecState::SystemClock>((value >> 4) & 0x3);
        state_.inputFormat = static_cast<CodecState::InputFormat>((value >> 1) & 0x7);
        state_.dcFilter = value & kDcFilter;
    }
    updateGain();
    checkUnmodelledFeatures();
}

// The top two bits pick the register and the rest is its value: 0x14 sets volume code 20, which is
// -19 dB.
void Uda1341ts::writeData0(std::uint8_t value) {
    switch (value >> 6) {
        case kVolume:
            state_.volume = value & 0x3F;
            state_.volumeDb = volumeDbOf(state_.volume);
            break;
        case kBassTreble:
            state_.bassBoost = (value >> 2) & 0xF;
            state_.treble = value & 0x3;
            break;
        case kSoundFeatures:
            state_.peakAfterTone = value & kPeakAfterTone;
            state_.deEmphasis = static_cast<CodecState::DeEmphasis>((value >> 3) & 0x3);
            state_.mute = value & kMute;
            state_.mode = value & 0x3;
            break;
        case kExtended:
            // The selected register is kept, so more data bytes can follow one address. 0xC2 then
            // 0xE5 writes 5 to register 2: microphone sensitivity 1, mixer mode 1. The number is
            // negative while none has been selected.
            if ((value & kExtendedKindMask) == kExtendedAddress) {
                extendedAddress_ = value & 0x7;
            } else if (extendedAddress_ < 0) {
                diag_.warning("L3 extended data " + hex32(value) + " with no extended register selected: ignored");
            } else {
                writeExtended(static_cast<unsigned>(extendedAddress_), value & 0x1F);
            }
            break;
    }
    updateGain();
    checkUnmodelledFeatures();
}

void Uda1341ts::writeExtended(unsigned reg, std::uint8_t value) {
    switch (reg) {
        case 0: state_.mixerGain1 = value; break;
        case 1: state_.mixerGain2 = value; break;
        case 2:
            state_.micSensitivity = value >> 2;
            state_.mixerMode = value & 0x3;
            break;
        case 4:
            state_.agc = value & 0x10;
            // The input gain is seven bits split over two registers: this one holds the low two
            // and register 5 the high five, and each write keeps the other's part. 3 in register 5
            // and 2 here make 3 * 4 + 2 = 14.
            state_.inputGain = static_cast<std::uint8_t>((state_.inputGain & ~0x3u) | (value & 0x3u));
            break;
        case 5: state_.inputGain = static_cast<std::uint8_t>(((value & 0x1Fu) << 2) | (state_.inputGain & 0x3u)); break;
        case 6:
            state_.agcTimeConstant = value >> 2;
            state_.agcOutputLevel = value & 0x3;
            break;
        default:
            diag_.warning("L3 extended data " + hex32(value) + " for extended register " + std::to_string(reg) +
                          ", which the codec does not use");
            break;
    }
}

// Must run after any change to the volume, mute, output gain, DAC power or reset, as dacSample
// looks only at gain_. Silence is exactly 0.0 and 0 dB exactly 1.0, which dacSample compares for.
// Volume -19 dB with the 6 dB output gain is -13 dB, a factor of about 0.224.
void Uda1341ts::updateGain() {
    const bool silent = !state_.dacOn || state_.mute || state_.inReset || state_.volumeDb == kMuted;
    const double db = state_.volumeDb + (state_.outputGain6dB ? kOutputGainDb : 0.0);
    gain_ = silent ? 0.0 : (db == 0.0 ? 1.0 : std::pow(10.0, db / 20.0));
}

void Uda1341ts::checkUnmodelledFeatures() {
    enum : unsigned { kToneControl = 1, kDeEmphasis = 2, kDoubleSpeed = 4 };
    unsigned features = 0;
    // Bass and treble settings count only outside mode 0.
    if (state_.mode != 0 && (state_.bassBoost != 0 || state_.treble != 0)) features |= kToneControl;
    if (state_.deEmphasis != CodecState::DeEmphasis::None) features |= kDeEmphasis;
    if (state_.doubleSpeed) features |= kDoubleSpeed;
    // The set of features goes into the problem's detail, so a changed set counts as a new problem
    // and is reported with its own list.
    featureComplaint_.check(diag_, Problem{features == 0 ? 0u : 1u, 0, 0, features}, [features] {
        std::string unmodelled;
        const auto add = [&](const char* what) { unmodelled += unmodelled.empty() ? what : std::string(", ") + what; };
        if (features & kToneControl) add("bass boost and treble");
        if (features & kDeEmphasis) add("de-emphasis");
        if (features & kDoubleSpeed) add("double speed");
        return "codec set for " + unmodelled + ", which the captured output does not reflect";
    });
}

namespace {

// The wiring problems' kinds.
constexpr unsigned kPinNotInFunction = 1;  // detail: the pin's place in wiringPins()
constexpr unsigned kNoCodecClock = 2;

// A wiring problem's detail is an index into this array, so wiringText needs the same playback
// flag that wiringProblem had.
std::array<IisPin, 4> wiringPins(bool playback) {
    return {kLrck, playback ? kDataOut : kDataIn, kBitClock, kCodecClock};
}

}  // namespace

// Gives the first pin that is wrong, in the array's order; the codec clock is looked at only once
// all four pins are right.
Uda1341tsState::Problem Uda1341ts::wiringProblem(bool playback) const {
    const std::array<IisPin, 4> pins = wiringPins(playback);
    for (unsigned i = 0; i < pins.size(); ++i)
        if (gpio_.pinFunction(pins[i].port, pins[i].pin) != pins[i].function) return {kPinNotInFunction, 0, 0, i};
    if (iis_.codecClockHz() == 0) return {kNoCodecClock};
    return {};
}

std::string Uda1341ts::wiringText(const Problem& problem, bool playback) {
    const std::string prefix = playback ? "the codec hears no IIS frames: " : "the codec sends no IIS frames: ";
    if (problem.kind == kPinNotInFunction)
        return prefix + wiringPins(playback)[problem.detail].name + " is not in that function";
    return prefix + "CODECLK does not run (IISCON's prescaler or CLKCON's IIS clock off)";
}

// Two complaints, so that a wrong clock does not hide a wrong format. Both only warn; the frame
// goes on.
void Uda1341ts::checkLine(bool playback) {
    const auto [clockProblem, formatProblem] = lineProblems(playback);
    clockComplaint_.check(diag_, clockProblem, [&] { return clockText(clockProblem); });
    formatComplaint_.check(diag_, formatProblem, [&] { return formatText(formatProblem); });
}

std::pair<Uda1341tsState::Problem, Uda1341tsState::Problem> Uda1341ts::lineProblems(bool playback) const {
    const double frameRate = iis_.frameRateHz();
    const unsigned fs = state_.systemClockFs();
    const double codecClock = iis_.codecClockHz();
    const double codecRate = fs == 0 ? 0 : codecClock / fs;
    Problem clockProblem;
    // Half a percent is allowed: at 44100 frames a second the codec's rate may be off by 220.5. An
    // unused clock code makes the codec's rate 0, which fails for any running IIS.
    if (std::abs(codecRate - frameRate) > frameRate * 0.005) clockProblem = {1, frameRate, codecClock, fs};

    const Iis::LineSettings line = iis_.lineSettings();
    const LineFormat expected = codecFormat(state_.inputFormat, playback);
    Problem formatProblem;
    // The detail packs the expected format in the low four bits, the direction in 0x10 and the
    // IIS's own format in 0x20, and formatText unpacks it. Playback of Lsb18 over an MSB-justified
    // line gives 0x33.
    if (!formatsMatch(expected, line))
        formatProblem = {1, 0, 0,
                         static_cast<unsigned>(expected) | (playback ? 0x10u : 0u) | (line.msbJustified ? 0x20u : 0u)};
    return {clockProblem, formatProblem};
}

std::string Uda1341ts::clockText(const Problem& problem) {
    const double frameRate = problem.first, codecClock = problem.second;
    const unsigned fs = problem.detail;
    return "the IIS sends " + number(frameRate) + " frames a second but the codec, at CODECLK " + number(codecClock) +
           " Hz and " + (fs == 0 ? std::string("an unused system clock code") : std::to_string(fs) + " fs") +
           ", expects " + number(fs == 0 ? 0 : codecClock / fs);
}

std::string Uda1341ts::formatText(const Problem& problem) {
    const auto expected = static_cast<LineFormat>(problem.detail & 0xF);
    const bool playback = problem.detail & 0x10;
    const bool msbJustified = problem.detail & 0x20;
    return std::string("the codec ") + (playback ? "expects " : "sends ") + formatName(expected) +
           " data but the IIS is set for " + (msbJustified ? "MSB-justified" : "IIS") +
           " format: the samples are taken as they are";
}

// Tells whether frames could pass with no warning, without issuing any itself. Its conditions must
// stay in step with receiveFrame and adcFrame: the line is checked for recording only with the ADC
// on and out of reset, for playback whenever the wiring is right.
bool Uda1341ts::framesPassQuietly(bool sending, bool receiving) const {
    // Two frames of checks on copies, in the order a frame makes them (the
    // ADC's at the left slot, the DAC's at the right): once the first has
    // settled the complaints, the second tells whether they stay quiet.
    Complaint wiring = wiringComplaint_, adcWiring = adcWiringComplaint_;
    Complaint clock = clockComplaint_, format = formatComplaint_;
    const auto linesQuiet = [&](bool playback) {
        const auto [clockProblem, formatProblem] = lineProblems(playback);
        const bool clockReports = clock.update(clockProblem);
        const bool formatReports = format.update(formatProblem);
        return !clockReports && !formatReports;
    };
    bool quiet = true;
    // A quiet frame can still change a complaint, since a return to no problem reports nothing;
    // the second frame shows whether that makes a later check speak.
    for (int frame = 0; frame < 2; ++frame) {
        quiet = true;
        if (receiving) {
            const Problem problem = wiringProblem(false);
            if (adcWiring.update(problem)) quiet = false;
            if (!problem && state_.adcOn && !state_.inReset && !linesQuiet(false)) quiet = false;
        }
        if (sending) {
            const Problem problem = wiringProblem(true);
            if (wiring.update(problem)) quiet = false;
            if (!problem && !linesQuiet(true)) quiet = false;
        }
        if (frame == 0 && !quiet) return false;
    }
    return quiet;
}

void Uda1341ts::receiveFrame(std::int16_t left, std::int16_t right) {
    const Problem problem = wiringProblem(true);
    wiringComplaint_.check(diag_, problem, [&] { return wiringText(problem, true); });
    // A frame the codec cannot hear is not captured, not even as silence; the gap it leaves starts
    // a new block once frames return.
    if (problem) return;
    checkLine(true);
    if (iis_.lineSettings().leftWhileHigh) std::swap(left, right);
    capture({dacSample(left), dacSample(right)});
}

// At +6 dB (a factor of 1.995) a sample of 20000 becomes 39905 and saturates to 32767. The sign is
// turned before saturating, so an inverted -32768 also ends at 32767.
std::int16_t Uda1341ts::dacSample(std::int16_t sample) const {
    if (gain_ == 0.0) return 0;
    const double scaled = gain_ == 1.0 ? sample : std::round(sample * gain_);
    return saturate(state_.dacInverted ? -scaled : scaled);
}

void Uda1341ts::capture(StereoFrame frame) {
    const Picos now = iis_.slotTime();
    const double rate = iis_.frameRateHz();
    bool continues = false;
    if (!output_.empty() && output_.back().rateHz == rate) {
        const double period = 1e12 / rate;
        const double gap = static_cast<double>(now - lastFrameTime_);
        // A frame joins the last block if the rate is the same and it comes within a quarter
        // period of its due time: at 44100 Hz, about 5.7 us either side of 22.7 us. Otherwise it
        // opens a block with its own start time.
        continues = std::abs(gap - period) < period / 4;
    }
    // Trimming leaves the newest outputKept_ frames, so as long as that is at least one, the block
    // being continued is still there.
    if (outputFrames_ >= 2 * outputKept_) dropOldOutput();
    if (!continues) output_.push_back(AudioBlock{now, rate, {}});
    output_.back().frames.push_back(frame);
    ++outputFrames_;
    lastFrameTime_ = now;
    if (outputListener_) outputListener_(output_.back(), !continues);
}

void Uda1341ts::dropOldOutput() {
    // Whole blocks first, then the front of the oldest one left; in halves,
    // so that the copying costs little per frame.
    std::size_t excess = outputFrames_ - outputKept_;
    // The counters are settled first because the loop below uses excess up. Keeping 1000 with
    // blocks of 600 and 1400 frames, excess is 1000: the first block goes whole, then 400 frames
    // leave the front of the second.
    outputFrames_ -= excess;
    outputDropped_ += excess;
    auto first = output_.begin();
    while (first != output_.end() && first->frames.size() <= excess) excess -= (first++)->frames.size();
    output_.erase(output_.begin(), first);
    if (excess == 0 || output_.empty()) return;
    AudioBlock& oldest = output_.front();
    // The block now begins at the first frame that stays, so the times of the remaining frames do
    // not shift.
    oldest.start = oldest.timeOf(excess);
    oldest.frames.erase(oldest.frames.begin(), oldest.frames.begin() + static_cast<std::ptrdiff_t>(excess));
}

StereoFrame Uda1341ts::adcFrame() {
    const Problem problem = wiringProblem(false);
    adcWiringComplaint_.check(diag_, problem, [&] { return wiringText(problem, false); });
    // No input is used up by these frames: adcNext_ stays, and the recording goes on from the same
    // place once the ADC can send.
    if (problem || !state_.adcOn || state_.inReset) return {};
    checkLine(false);
    StereoFrame frame;
    // Past the end of the input the frame keeps its default value, though inversion and channel
    // order still apply.
    if (adcNext_ < adcInput_.size()) frame = adcInput_[adcNext_++];
    if (state_.adcInverted) frame = {inverted(frame.left), inverted(frame.right)};
    if (iis_.lineSettings().leftWhileHigh) std::swap(frame.left, frame.right);
    return frame;
}

void Uda1341ts::setAdcInput(std::vector<StereoFrame> frames) {
    // Frames already due must take their samples from the old input before it is replaced and the
    // position goes back to 0.
    syncIis();
    adcInput_ = std::move(frames);
    adcNext_ = 0;
}

}  // namespace vuzo
