// The board's signals as a logic analyser records them: a Value Change Dump
// (IEEE 1364, section 18) of one-bit wires with a 100 ns timescale, which
// GTKWave, sigrok's PulseView and sigrok-cli read as it is. sigrok takes the
// timescale for its sample rate (10 MHz: a second of trace is 10^7 samples,
// which PulseView holds in tens of megabytes) and reads no multi-bit value
// (libsigrok 0.5.2 stops at the first), hence the latch's eight wires. A
// change sits at its board time rounded down to 100 ns: the fastest line,
// IISCLK, changes every 0.5 us at the firmware's rate, L3CLOCK every few us
// and TXD every 8.5 us, so only changes of different lines made by
// neighbouring instructions (62.5 ns apart at 64 MHz) may share a time.
//
// Groups of signals (--vcd-signals):
//   l3    L3MODE (PB4), L3CLOCK (PB5), L3DATA (PA9): the codec's control bus
//   leds  LED_LEFT (PB9), LED_RIGHT (PB10): pin levels, a LED is lit while low
//   keys  BUTTON_LEFT (PG6), BUTTON_RIGHT (PG7): low while pressed; EINT1
//         (PG1): low while any key of the keypad is down
//   segs  SEG_A .. SEG_G, SEG_DP: the seven-segment latch's bits, a 0 lights
//         its segment
//   uart  TXD: UART0's transmit line
//   iis   IISCLK, IISLRCK, IISDO, for a window of board time only (their
//         changes come at a few MHz)
// TXD and the IIS lines are drawn from the devices' character and slot
// events with the rate and format the firmware programmed, bit for bit as
// the pins would show them: an idle TXD is high, a character is its start
// bit, data bits least significant first, parity and stop bits; IISDO
// carries each channel most significant bit first, one IISCLK after IISLRCK
// changes in the IIS format, changing on IISCLK's falling edges. Lines the
// model does not drive (IIS lines outside the window, or while the
// interface sends nothing) hold their last value.
//
// The writer streams: memory holds only the bits drawn ahead of the board
// time (at most a character and a slot).
#pragma once

#include <cstdint>
#include <cstdio>
#include <queue>
#include <string>
#include <vector>

#include "core/instrument_events.h"

namespace vuzo {

class Board;

namespace vcd_group {
inline constexpr unsigned kL3 = 1, kLeds = 2, kKeys = 4, kSegs = 8, kUart = 16, kIis = 32;
inline constexpr unsigned kDefault = kL3 | kLeds | kKeys | kSegs | kUart;
}  // namespace vcd_group

// Picoseconds in one unit of the trace's timescale.
inline constexpr Picos kVcdTimeUnit = 100'000;

struct VcdOptions {
    unsigned groups = vcd_group::kDefault;
    Picos iisFrom = 0;  // IIS slots starting in [iisFrom, iisTo) are traced
    Picos iisTo = 0;

    // "l3,leds,keys,segs,uart,iis" (any of them, or "all"); throws std::invalid_argument.
    static unsigned parseGroups(const std::string& list);
    // "FROM:TO" in seconds of board time; throws std::invalid_argument.
    void parseIisWindow(const std::string& window);
};

class VcdWriter : public SignalProbe {
public:
    // Opens `path` and writes the header with the board's present levels;
    // throws std::runtime_error naming the file if it cannot be written.
    VcdWriter(const std::string& path, const VcdOptions& options, const Board& board);
    ~VcdWriter() override;
    VcdWriter(const VcdWriter&) = delete;
    VcdWriter& operator=(const VcdWriter&) = delete;

    void portLevels(unsigned port, std::uint32_t levels, Picos time) override;
    void latchWritten(std::uint8_t value, Picos time) override;
    void serialCharacter(const SerialCharacter& character) override;
    void iisSlot(const IisSlot& slot) override;

    // Writes what was drawn ahead and a last timestamp at `end`, and closes
    // the file; throws std::runtime_error naming the file on a write error.
    void finish(Picos end);

    const std::string& path() const { return path_; }
    std::uint64_t changes() const { return changes_; }

private:
    struct Signal {
        std::string name;
        std::string id;
        std::uint32_t value;
        unsigned port = 0;  // for pins
        unsigned pin = 0;
        bool isPin = false;
    };
    struct Pending {
        Picos time;
        std::uint64_t order;
        std::size_t signal;
        std::uint32_t value;
        bool operator>(const Pending& o) const { return time != o.time ? time > o.time : order > o.order; }
    };

    std::size_t add(std::string name, std::uint32_t value);
    void addPin(std::string name, unsigned port, unsigned pin, const Board& board);
    void change(std::size_t signal, std::uint32_t value, Picos time);
    void later(std::size_t signal, std::uint32_t value, Picos time);
    void flushUntil(Picos time);
    void emit(std::size_t signal, std::uint32_t value, Picos time);
    void writeValue(const Signal& s, std::uint32_t value);

    std::string path_;
    VcdOptions options_;
    std::FILE* file_ = nullptr;
    std::vector<Signal> signals_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
    std::uint64_t order_ = 0;
    Picos written_ = 0;  // the last timestamp in the file, in kVcdTimeUnit
    bool timeWritten_ = false;
    std::uint64_t changes_ = 0;
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t txd_ = kNone, iisClk_ = kNone, iisLrck_ = kNone, iisDo_ = kNone;
    struct SegmentWire {
        std::size_t signal;
        std::uint8_t bit;
    };
    std::vector<SegmentWire> segments_;  // empty without the segs group
};

}  // namespace vuzo
