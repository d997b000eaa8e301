// The core as a saved board keeps it (see core/saved_state.h): the
// registers of every mode and the CPU loop's own account of time. What the
// engine translated is not state: it is translated again as it runs.
#pragma once

#include <array>
#include <cstdint>

#include "core/time.h"

namespace vuzo {

struct CpuState {
    static constexpr unsigned kVersion = 1;

    // R0..R7 are shared by every mode; R8..R12 of every mode but FIQ.
    std::array<std::uint32_t, 13> r{};
    std::array<std::uint32_t, 5> fiqR8to12{};
    // R13 and R14 of user/system, FIQ, IRQ, supervisor, abort, undefined
    // (kBankedModes' order), and the SPSRs of the five exception modes.
    std::array<std::uint32_t, 6> sp{};
    std::array<std::uint32_t, 6> lr{};
    std::array<std::uint32_t, 5> spsr{};
    std::uint32_t cpsr = 0;
    std::uint32_t resumePc = 0;  // where the next run starts

    std::uint64_t instructions = 0;
    std::uint64_t exceptions = 0;
    std::uint64_t pendingCycles = 0;  // of a block cut short, charged when the run goes on
    Picos pendingStall = 0;
    std::uint64_t fractionQ32 = 0;    // sub-picosecond remainder of the time charged so far
    bool idle = false;
    bool operator==(const CpuState&) const = default;
};

}  // namespace vuzo
