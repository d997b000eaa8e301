/*
 * Turns board events into a time-ordered text trace of one-bit signals. Pin and latch changes are
 * written as they happen, while serial characters and IIS slots are expanded into future edges
 * that wait in a queue. Each event first flushes the queued edges that are due by its time, which
 * keeps the timestamps ascending as long as events arrive in time order. Output goes through emit,
 * which drops values that do not change, and finish must be called to write the remaining edges
 * and report write errors.
 */
#include "debug/vcd_writer.h"

#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "board/s3cev40.h"

namespace vuzo {

namespace {

// addPin casts these to Gpio::Port and portLevels compares them with its port argument, so they
// must match that numbering.
constexpr unsigned kPortA = 0, kPortB = 1, kPortG = 6;

double parseSeconds(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    // Starting at -1 makes an empty text fail: stod throws, used equals the size of 0, and only
    // the sign test is left to reject it.
    double value = -1;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    // Trailing characters leave used short of the size, and the negated comparison also rejects
    // NaN. The upper limit keeps the later conversion to picoseconds in 64 bits: 1e6 s is 1e18 ps.
    if (used != text.size() || !(value >= 0) || value > 1e6)
        throw std::invalid_argument(what + ": '" + text + "' is not a time in seconds");
    return value;
}

}  // namespace

unsigned VcdOptions::parseGroups(const std::string& list) {
    static constexpr std::pair<const char*, unsigned> kNames[] = {
        {"l3", vcd_group::kL3},     {"leds", vcd_group::kLeds}, {"keys", vcd_group::kKeys},
        {"segs", vcd_group::kSegs}, {"uart", vcd_group::kUart}, {"iis", vcd_group::kIis},
        {"all", vcd_group::kDefault | vcd_group::kIis}};
    // Groups are OR-ed as bits, so "l3,uart" gives 1 | 16 = 17 and repeats do no harm. An empty
    // list never enters the loop and is caught by the check for 0 after it.
    unsigned groups = 0;
    std::stringstream in(list);
    for (std::string name; std::getline(in, name, ',');) {
        bool known = false;
        for (const auto& [n, g] : kNames)
            if (name == n) {
                groups |= g;
                known = true;
            }
        if (!known)
            throw std::invalid_argument("--vcd-signals: unknown group '" + name +
                                        "' (the groups: l3, leds, keys, segs, uart, iis, all)");
    }
    if (groups == 0) throw std::invalid_argument("--vcd-signals: no group given");
    return groups;
}

void VcdOptions::parseIisWindow(const std::string& window) {
    const std::size_t colon = window.find(':');
    if (colon == std::string::npos)
        throw std::invalid_argument("--vcd-iis-window: expected FROM:TO in seconds, not '" + window + "'");
    const double from = parseSeconds(window.substr(0, colon), "--vcd-iis-window");
    const double to = parseSeconds(window.substr(colon + 1), "--vcd-iis-window");
    if (to <= from) throw std::invalid_argument("--vcd-iis-window: " + window + " ends before it begins");
    // Seconds become picoseconds: "0.5:1" gives 500,000,000,000 and 1,000,000,000,000.
    iisFrom = static_cast<Picos>(std::llround(from * 1e12));
    iisTo = static_cast<Picos>(std::llround(to * 1e12));
}

VcdWriter::VcdWriter(const std::string& path, const VcdOptions& options, const Board& board)
    : path_(path), options_(options) {
    // Signals are registered before the file is opened, because the header declares each of them
    // and then writes its starting value.
    const unsigned g = options.groups;
    if (g & vcd_group::kL3) {
        addPin("L3MODE", kPortB, Uda1341ts::kL3ModePin, board);
        addPin("L3CLOCK", kPortB, Uda1341ts::kL3ClockPin, board);
        addPin("L3DATA", kPortA, Uda1341ts::kL3DataPin, board);
    }
    if (g & vcd_group::kLeds) {
        addPin("LED_LEFT", kPortB, Leds::kLeftPin, board);
        addPin("LED_RIGHT", kPortB, Leds::kRightPin, board);
    }
    if (g & vcd_group::kKeys) {
        addPin("BUTTON_LEFT", kPortG, PushButtons::kLeftPin, board);
        addPin("BUTTON_RIGHT", kPortG, PushButtons::kRightPin, board);
        addPin("EINT1", kPortG, Keypad::kAnyKeyPin, board);
    }
    if (g & vcd_group::kSegs) {
        static constexpr std::pair<const char*, std::uint8_t> kSegments[] = {
            {"SEG_A", segment::A}, {"SEG_B", segment::B}, {"SEG_C", segment::C}, {"SEG_D", segment::D},
            {"SEG_E", segment::E}, {"SEG_F", segment::F}, {"SEG_G", segment::G}, {"SEG_DP", segment::P}};
        for (const auto& [name, bit] : kSegments)
            segments_.push_back({add(name, (board.segs.latch() & bit) ? 1u : 0u), bit});
    }
    // An idle transmit line is high, so the first start bit shows as a falling edge.
    if (g & vcd_group::kUart) txd_ = add("TXD", 1);
    if (g & vcd_group::kIis) {
        iisClk_ = add("IISCLK", 0);
        iisLrck_ = add("IISLRCK", 0);
        iisDo_ = add("IISDO", 0);
    }

    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) throw std::runtime_error(path + ": cannot write the trace: " + std::strerror(errno));
    // The buffer has to be set before the first output to the stream.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 20);
    std::fprintf(file_, "$comment Vuzo emulator: Embest S3CEV40 board signals $end\n");
    std::fprintf(file_, "$timescale 100ns $end\n$scope module s3cev40 $end\n");
    for (const Signal& s : signals_) std::fprintf(file_, "$var wire 1 %s %s $end\n", s.id.c_str(), s.name.c_str());
    // The initial values as plain changes at the present time.
    written_ = board.now() / kVcdTimeUnit;
    std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#%llu\n", static_cast<unsigned long long>(written_));
    timeWritten_ = true;
    for (const Signal& s : signals_) writeValue(s, s.value);
}

VcdWriter::~VcdWriter() {
    if (file_ != nullptr) std::fclose(file_);
}

std::size_t VcdWriter::add(std::string name, std::uint32_t value) {
    // Identifiers are short strings of printable characters '!'..'~'.
    std::string id;
    // The first signal gets '!', the second '"' and so on through the 94 printable characters; the
    // id grows to two characters from the 94th signal.
    for (std::size_t n = signals_.size() + 1; n > 0; n /= 94) id.push_back(static_cast<char>('!' + (n - 1) % 94));
    signals_.push_back({std::move(name), id, value});
    return signals_.size() - 1;
}

void VcdWriter::addPin(std::string name, unsigned port, unsigned pin, const Board& board) {
    const std::size_t i = add(std::move(name), board.gpio.pinLevels(static_cast<Gpio::Port>(port)) >> pin & 1u);
    signals_[i].port = port;
    signals_[i].pin = pin;
    signals_[i].isPin = true;
}

void VcdWriter::portLevels(unsigned port, std::uint32_t levels, Picos time) {
    // The whole port arrives at once; emit discards the pins whose level stayed the same.
    for (std::size_t i = 0; i < signals_.size(); ++i)
        if (signals_[i].isPin && signals_[i].port == port) change(i, levels >> signals_[i].pin & 1u, time);
}

void VcdWriter::latchWritten(std::uint8_t value, Picos time) {
    for (const SegmentWire& wire : segments_) change(wire.signal, (value & wire.bit) ? 1 : 0, time);
}

void VcdWriter::serialCharacter(const SerialCharacter& c) {
    // Only unit 0 is traced, and without a clock a bit has no length to draw.
    if (txd_ == kNone || c.unit != 0 || c.mclkHz == 0) return;
    flushUntil(c.start);
    // Each edge from the start bit's time, so that no rounding accumulates.
    const auto edge = [&c](unsigned bit) { return c.start + cyclesToPicos(bit * c.cyclesPerBit, c.mclkHz); };
    // For 8N1 at 64 MHz and 560 cycles per bit, a bit lasts 8.75 us: the start bit falls at 0,
    // data bit 0 comes at 8.75 us and the stop bit at 78.75 us.
    unsigned bit = 0;
    later(txd_, 0, edge(bit++));
    unsigned ones = 0;
    for (unsigned i = 0; i < c.dataBits; ++i) {
        const unsigned level = c.byte >> i & 1u;
        ones += level;
        later(txd_, level, edge(bit++));
    }
    switch (c.parity) {
        // Odd parity makes the total count of ones odd, so an even count of data ones sends a 1;
        // even parity sends the opposite level.
        case 'O': later(txd_, (ones & 1u) ? 0 : 1, edge(bit++)); break;
        case 'E': later(txd_, ones & 1u, edge(bit++)); break;
        case '1': later(txd_, 1, edge(bit++)); break;
        case '0': later(txd_, 0, edge(bit++)); break;
        default: break;
    }
    later(txd_, 1, edge(bit));  // the stop bits, and the idle line after them
}

void VcdWriter::iisSlot(const IisSlot& slot) {
    // The window is half-open, and a slot is traced whole or not at all, by its start time.
    if (iisClk_ == kNone || slot.start < options_.iisFrom || slot.start >= options_.iisTo || slot.bitClocks == 0)
        return;
    flushUntil(slot.start);
    const unsigned n = slot.bitClocks;
    // Half periods of IISCLK counted from the slot's start, without drift.
    const auto half = [&slot, n](unsigned h) { return slot.start + slot.duration * h / (2 * n); };
    change(iisLrck_, slot.left == slot.leftWhileHigh ? 1 : 0, slot.start);
    for (unsigned i = 0; i < n; ++i) {
        later(iisClk_, 0, half(2 * i));
        later(iisClk_, 1, half(2 * i + 1));
    }
    // The IIS format puts the top bit one clock after the channel line changes; the MSB-justified
    // format puts it on the first clock.
    const unsigned delay = slot.msbJustified ? 0 : 1;
    const auto sample = static_cast<std::uint16_t>(slot.sample);
    // With 16 bits, 16 clocks and a delay of 1, the lowest bit lands at half(32), exactly the
    // slot's end, so it appears in the first clock of the next slot.
    const unsigned bits = std::min(slot.bitsPerChannel, n + 1 - delay);
    for (unsigned k = 0; k < bits; ++k)
        later(iisDo_, sample >> (slot.bitsPerChannel - 1 - k) & 1u, half(2 * (k + delay)));
    // Spare clocks carry 0: 16 bits in 32 clocks with a delay of 1 leave the data line low from
    // clock 17.
    if (bits + delay < n) later(iisDo_, 0, half(2 * (bits + delay)));
}

void VcdWriter::change(std::size_t signal, std::uint32_t value, Picos time) {
    flushUntil(time);
    emit(signal, value, time);
}

void VcdWriter::later(std::size_t signal, std::uint32_t value, Picos time) {
    // The running order breaks ties, so edges queued for the same time come out in the order they
    // were drawn.
    pending_.push({time, order_++, signal, value});
}

void VcdWriter::flushUntil(Picos time) {
    while (!pending_.empty() && pending_.top().time <= time) {
        const Pending p = pending_.top();
        pending_.pop();
        emit(p.signal, p.value, p.time);
    }
}

void VcdWriter::emit(std::size_t signal, std::uint32_t value, Picos time) {
    Signal& s = signals_[signal];
    if (s.value == value || file_ == nullptr) return;
    s.value = value;
    const Picos units = time / kVcdTimeUnit;
    // A timestamp is written only when the 100 ns unit moves on, so changes within one unit share
    // a line.
    if (!timeWritten_ || units != written_) {
        std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(units));
        written_ = units;
        timeWritten_ = true;
    }
    writeValue(s, value);
    ++changes_;
}

void VcdWriter::writeValue(const Signal& s, std::uint32_t value) {
    std::fprintf(file_, "%u%s\n", value & 1u, s.id.c_str());
}

void VcdWriter::finish(Picos end) {
    if (file_ == nullptr) return;
    // Empties the queue completely, including edges drawn past the end; the closing timestamp is
    // therefore written only if it lies beyond the last one.
    flushUntil(kNever);
    if (end / kVcdTimeUnit > written_) std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(end / kVcdTimeUnit));
    const bool failed = std::ferror(file_) != 0;
    // Buffered data may reach the disk only here, so a full disk can show up first as a failed
    // close. Clearing file_ keeps the destructor from closing it twice and makes a second finish
    // return at once.
    const bool closeFailed = std::fclose(file_) != 0;
    file_ = nullptr;
    if (failed || closeFailed) throw std::runtime_error(path_ + ": writing the trace failed");
}

}  // namespace vuzo
