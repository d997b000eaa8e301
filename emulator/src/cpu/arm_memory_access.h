// The data accesses an ARM-state instruction of the ARMv4T instruction set
// (the ARM7TDMI's) makes if it executes, worked out before it runs: what a
// watchpoint has to know to stop the core before the access instead of after
// it. Addresses are those the bus sees: the ARM7TDMI drives a word access at
// the word boundary below a misaligned address (a halfword at the halfword
// boundary) and only rotates the data, so that is the range reported. Load
// and store multiple report the whole block of 4 * n bytes as one range.
// Encodings the ARMv4T core does not define (and those it leaves
// unpredictable where it would take an interpretation to predict them, such
// as the doubleword and exclusive forms of later architectures) make no
// access here; the core raises the undefined-instruction trap for them.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

namespace vuzo {

struct MemoryAccess {
    std::uint32_t address;  // first byte; the range may wrap past 0xFFFFFFFF
    std::uint32_t length;   // bytes
    bool write;
    bool operator==(const MemoryAccess&) const = default;
};

// At most two: the read and the write of a swap.
struct MemoryAccesses {
    std::array<MemoryAccess, 2> items{};
    unsigned count = 0;

    const MemoryAccess* begin() const { return items.data(); }
    const MemoryAccess* end() const { return items.data() + count; }
    bool empty() const { return count == 0; }
    void add(MemoryAccess access) { items[count++] = access; }
};

// R0..R15 as the instruction sees them: R15 reads as its address + 8.
using RegisterReader = std::function<std::uint32_t(int index)>;

// Nothing if the condition fails or the instruction does not access memory.
MemoryAccesses armMemoryAccesses(std::uint32_t instruction, const RegisterReader& reg, std::uint32_t cpsr);

// Whether the encoding is a load or store at all, whatever the condition
// and registers: a cheap filter before armMemoryAccesses.
bool armMayAccessMemory(std::uint32_t instruction);

// Whether the condition field of `instruction` passes with these flags.
bool armConditionPasses(std::uint32_t instruction, std::uint32_t cpsr);

// A single load or store (word, byte, halfword, signed byte or halfword) as
// it executes: the exact address (misaligned as computed), the registers it
// involves and the base a write-back leaves. Nothing for other instructions,
// undefined encodings or a failing condition.
struct SingleTransfer {
    std::uint32_t address;
    std::uint32_t length;  // 1, 2 or 4
    bool load;
    bool signExtend;
    int dataRegister;
    int baseRegister;
    bool writesBack;
    std::uint32_t newBase;  // when writesBack
};
std::optional<SingleTransfer> armSingleTransfer(std::uint32_t instruction, const RegisterReader& reg,
                                                std::uint32_t cpsr);

}  // namespace vuzo
