// Line and function coverage of the firmware, as an lcov tracefile (.info)
// that lcov, genhtml and the editors' coverage views read.
//
// While the board runs, only the executed blocks are counted (address,
// length, times run). When the tracefile is written, the image's DWARF line
// table, read with elfutils' libdw, maps each instruction to its source
// line: a line's count is the most times any of its instructions ran, so a
// loop's condition counts its iterations, and a line none of whose
// instructions ran counts 0. A function's count is the times its first
// instruction ran. Lines are counted from whole blocks, as the core runs
// them: an instruction skipped by its condition code (ARM's predicated
// MOVEQ, ADDNE, ...) counts as run, since no branch leaves its block; code
// with real branches between its arms is counted exactly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/instrument_events.h"

namespace vuzo {

struct CoverageSummary {
    std::size_t files = 0;
    std::size_t lines = 0, linesHit = 0;
    std::size_t functions = 0, functionsHit = 0;
};

class Coverage : public ExecutionProbe {
public:
    void blockExecuted(std::uint32_t address, std::uint32_t instructions, std::uint64_t repeat, Picos time) override;
    void blockCut(std::uint32_t address, std::uint32_t instructions, std::uint32_t ran) override;
    void exceptionEntered(std::uint32_t, std::uint32_t, Picos) override {}

    // Times the instruction at `address` ran.
    std::uint64_t executions(std::uint32_t address) const;

    // The tracefile for the image `elfPath` with test name `testName`
    // (letters, digits and underscores; others become underscores). Throws
    // InputError naming the ELF file if its DWARF cannot be read, and
    // std::runtime_error naming `path` if it cannot be written.
    CoverageSummary write(const std::string& path, const std::string& elfPath, const std::string& testName) const;

private:
    std::unordered_map<std::uint64_t, std::uint64_t> blocks_;  // (instructions << 32 | address) -> times run
    // The counters of recent blocks by address, so that a loop's blocks skip the hash lookup.
    struct Slot {
        std::uint64_t key = ~std::uint64_t{0};
        std::uint64_t* count = nullptr;
    };
    std::array<Slot, 1024> recent_{};
};

}  // namespace vuzo
