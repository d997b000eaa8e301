// The board's seven-segment digit: an 8-bit write-only latch in bank 1
// (nGCS1) whose bits drive the segments, a 0 lighting its segment. Keeps the
// latch's history so that a test can see what the digit showed when (the
// last kHistoryKept writes at least, in a long run).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "bus/mmio_device.h"
#include "core/instrument_events.h"
#include "core/recent_history.h"
#include "core/saved_state.h"
#include "core/time.h"

namespace vuzo {

class Scheduler;

// Segment bits of the latch, as the board wires them.
namespace segment {
inline constexpr std::uint8_t A = 0x80, B = 0x40, C = 0x20, P = 0x10, D = 0x08, E = 0x04, G = 0x02, F = 0x01;
}

struct LatchChange {
    Picos time;
    std::uint8_t value;
};

// Saved with the board (see core/saved_state.h); the history is the run's record.
struct SevenSegmentState {
    static constexpr unsigned kVersion = 1;
    std::uint8_t latch_ = 0xFF;  // the digit is dark until written (the latch powers up cleared to all ones)
    bool operator==(const SevenSegmentState&) const = default;
};

class SevenSegment : public MmioDevice, public Saves<SevenSegmentState> {
public:
    static constexpr std::uint32_t kAddress = 0x02140000;

    explicit SevenSegment(const Scheduler& scheduler) : scheduler_(scheduler) {}

    std::string_view name() const override { return "seven-segment latch"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override { return offset == 0 ? "SEGS" : ""; }

    std::uint8_t latch() const { return latch_; }
    // The segments lit (a bit per segment in the latch's layout, 1 = lit).
    std::uint8_t litSegments() const { return static_cast<std::uint8_t>(~latch_); }
    bool decimalPoint() const { return litSegments() & segment::P; }
    // The character the lit segments make ('0'..'9', 'A', 'b', 'C', 'd',
    // 'E', 'F', '-'), ' ' when dark, '?' for any other pattern: not a digit.
    char character() const { return characterOf(latch_); }
    static char characterOf(std::uint8_t latch);

    static constexpr std::size_t kHistoryKept = std::size_t{1} << 16;
    const std::vector<LatchChange>& history() const { return history_.entries(); }
    void clearHistory() { history_.clear(); }
    SignalProbe* probe = nullptr;  // instruments, null while none listens

private:
    const Scheduler& scheduler_;
    RecentHistory<LatchChange> history_{kHistoryKept};
};

}  // namespace vuzo
