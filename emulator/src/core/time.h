// Emulated time. Every device and the CPU share one clock measured in
// picoseconds since power-on, so that the periods of the chip's clocks at the
// frequencies the firmware uses (64 MHz: 15,625 ps; UART bit at UBRDIV 33:
// 8.5 us; 10 kHz timer tick) are whole numbers and runs are exactly repeatable.
#pragma once

#include <cstdint>
#include <limits>

namespace vuzo {

using Picos = std::uint64_t;

// Products of times and frequencies overflow 64 bits.
__extension__ typedef unsigned __int128 Wide;

inline constexpr Picos kNever = std::numeric_limits<Picos>::max();
inline constexpr Picos kPicosPerSecond = 1'000'000'000'000ULL;

constexpr Picos nanoseconds(std::uint64_t n) { return n * 1'000ULL; }
constexpr Picos microseconds(std::uint64_t n) { return n * 1'000'000ULL; }
constexpr Picos milliseconds(std::uint64_t n) { return n * 1'000'000'000ULL; }
constexpr Picos seconds(std::uint64_t n) { return n * kPicosPerSecond; }

constexpr double toSeconds(Picos t) { return static_cast<double>(t) / 1e12; }

// Duration of `cycles` periods of a clock of `hz`, rounded up to the next
// picosecond so that an event scheduled with it never fires before the
// matching count (see cyclesIn) has been reached.
constexpr Picos cyclesToPicos(std::uint64_t cycles, std::uint64_t hz) {
    const Wide num = static_cast<Wide>(cycles) * kPicosPerSecond;
    return static_cast<Picos>((num + hz - 1) / hz);
}

// Whole periods of a clock of `hz` that fit in `t` (rounded down).
constexpr std::uint64_t cyclesIn(Picos t, std::uint64_t hz) {
    const Wide num = static_cast<Wide>(t) * hz;
    return static_cast<std::uint64_t>(num / kPicosPerSecond);
}

}  // namespace vuzo
