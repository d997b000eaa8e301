/*
 * Latches the byte written to the display and translates it into a character. An accepted write
 * goes to the latch, the timed history and the probe, if there is one.
 */
#include "board/seven_segment.h"

#include <array>
#include <utility>

#include "core/scheduler.h"

namespace vuzo {

namespace {
using namespace segment;
constexpr std::array<std::pair<std::uint8_t, char>, 17> kGlyphs{{
    {A | B | C | D | E | F, '0'}, {B | C, '1'}, {A | B | D | E | G, '2'}, {A | B | C | D | G, '3'},
    {B | C | F | G, '4'}, {A | C | D | F | G, '5'}, {A | C | D | E | F | G, '6'}, {A | B | C, '7'},
    {A | B | C | D | E | F | G, '8'}, {A | B | C | F | G, '9'}, {A | B | C | E | F | G, 'A'},
    {C | D | E | F | G, 'b'}, {A | D | E | F, 'C'}, {B | C | D | E | G, 'd'}, {A | D | E | F | G, 'E'},
    {A | E | F | G, 'F'}, {G, '-'},
}};
}  // namespace

char SevenSegment::characterOf(std::uint8_t latch) {
    // A 0 bit lights a segment, hence the inversion. P is masked out and does not affect the
    // match; 0xFF, the reset value, leaves nothing lit and gives a blank.
    const std::uint8_t lit = static_cast<std::uint8_t>(~latch & ~P);
    if (lit == 0) return ' ';
    for (const auto& [segments, ch] : kGlyphs)
        if (segments == lit) return ch;
    return '?';
}

bool SevenSegment::read(std::uint32_t, unsigned, std::uint32_t&) {
    return false;  // write-only: nothing drives the data bus on a read
}

bool SevenSegment::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (offset != 0 || size != 1) return false;
    latch_ = static_cast<std::uint8_t>(value);
    // A write that repeats the latched value is recorded too.
    history_.push_back({scheduler_.now(), latch_});
    if (probe) probe->latchWritten(latch_, scheduler_.now());
    return true;
}

// Darkens the display without a history entry or a call to the probe.
void SevenSegment::reset() { latch_ = 0xFF; }

}  // namespace vuzo
