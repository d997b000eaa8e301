/*
 * Decodes ARM-state load, store and swap instructions into the memory they would touch, without
 * executing them. The caller supplies the instruction word, a register reader and the CPSR, all as
 * they stand before the instruction runs, since write-back would change the base. One path lists
 * address ranges for every form decoded here, the other describes a single-register transfer in
 * enough detail to complete it; both give nothing when the condition fails. No state is kept, and
 * nothing here adds the pipeline offset, so for R15 the reader must return the instruction's
 * address plus 8.
 */
#include "cpu/arm_memory_access.h"

#include <bit>

namespace vuzo {

namespace {

constexpr std::uint32_t bits(std::uint32_t word, unsigned high, unsigned low) {
    // Starting from 2u keeps the shift at 31 or less, so a full 32-bit field is well defined too.
    // Bits 11 to 7 give (2 << 4) - 1 = 0x1F. Needs high >= low.
    return (word >> low) & ((2u << (high - low)) - 1u);
}
constexpr bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1u) != 0; }

// The offset of a word or byte transfer with a register offset: Rm shifted
// by an immediate, where a zero amount means 32 for LSR and ASR and RRX for ROR.
std::uint32_t scaledOffset(std::uint32_t instruction, const RegisterReader& reg, std::uint32_t cpsr) {
    const std::uint32_t rm = reg(static_cast<int>(bits(instruction, 3, 0)));
    const unsigned amount = bits(instruction, 11, 7);
    switch (bits(instruction, 6, 5)) {
        case 0: return rm << amount;
        // A shift by 32 is undefined in C++, so LSR #32 is answered as the zero it produces.
        case 1: return amount == 0 ? 0 : rm >> amount;
        // Shifting by 31 already fills the word with the sign bit, the same result as ASR #32.
        case 2: return static_cast<std::uint32_t>(static_cast<std::int32_t>(rm) >> (amount == 0 ? 31 : amount));
        default:
            // RRX moves the carry into bit 31: Rm = 3 with C set gives 0x80000001.
            if (amount == 0) return (bit(cpsr, 29) ? 0x80000000u : 0u) | (rm >> 1);
            return std::rotr(rm, static_cast<int>(amount));
    }
}

// Pre-indexed transfers use base +/- offset, post-indexed ones the base itself.
std::uint32_t transferAddress(std::uint32_t instruction, std::uint32_t base, std::uint32_t offset) {
    if (!bit(instruction, 24)) return base;
    // Bit 23 chooses add or subtract; unsigned arithmetic wraps at 4 GB as the core's does.
    return bit(instruction, 23) ? base + offset : base - offset;
}

MemoryAccesses single(std::uint32_t address, std::uint32_t length, bool write) {
    MemoryAccesses accesses;
    // Aligns downwards, so length must be a power of two: a word at 0x1003 is reported as 0x1000
    // to 0x1003.
    accesses.add({address & ~(length - 1), length, write});
    return accesses;
}

MemoryAccesses wordOrByteTransfer(std::uint32_t instruction, const RegisterReader& reg, std::uint32_t cpsr) {
    const bool registerOffset = bit(instruction, 25);
    if (registerOffset && bit(instruction, 4)) return {};  // undefined
    const std::uint32_t offset = registerOffset ? scaledOffset(instruction, reg, cpsr) : bits(instruction, 11, 0);
    const std::uint32_t address = transferAddress(instruction, reg(static_cast<int>(bits(instruction, 19, 16))), offset);
    return single(address, bit(instruction, 22) ? 1 : 4, !bit(instruction, 20));
}

// LDRH, STRH, LDRSB, LDRSH; the store forms of the signed encodings are
// ARMv5TE's doubleword transfers.
MemoryAccesses halfwordTransfer(std::uint32_t instruction, const RegisterReader& reg) {
    const bool load = bit(instruction, 20);
    const std::uint32_t kind = bits(instruction, 6, 5);
    // Kind 1 is an unsigned halfword, 2 a signed byte, 3 a signed halfword; only the first has a
    // store form in ARMv4.
    if (!load && kind != 1) return {};
    const bool immediate = bit(instruction, 22);
    if (!immediate && bits(instruction, 11, 8) != 0) return {};
    // The immediate is split into two nibbles around the kind bits: 1 in bits 11 to 8 and 2 in
    // bits 3 to 0 make an offset of 0x12.
    const std::uint32_t offset = immediate ? (bits(instruction, 11, 8) << 4 | bits(instruction, 3, 0))
                                           : reg(static_cast<int>(bits(instruction, 3, 0)));
    const std::uint32_t address = transferAddress(instruction, reg(static_cast<int>(bits(instruction, 19, 16))), offset);
    return single(address, kind == 2 ? 1 : 2, !load);
}

// Reports one contiguous range, because the lowest register always goes to the lowest address. For
// base 0x1000 and three registers the range starts at 0x1000 (increment after), 0x1004 (increment
// before), 0xFF8 (decrement after) or 0xFF4 (decrement before), and is 12 bytes long.
MemoryAccesses blockTransfer(std::uint32_t instruction, const RegisterReader& reg) {
    const std::uint32_t count = static_cast<std::uint32_t>(std::popcount(bits(instruction, 15, 0)));
    if (count == 0) return {};
    const std::uint32_t base = reg(static_cast<int>(bits(instruction, 19, 16)));
    const bool up = bit(instruction, 23);
    const bool before = bit(instruction, 24);
    // The lowest address of the block, whichever way the transfer runs.
    const std::uint32_t lowest = up ? base + (before ? 4 : 0) : base - 4 * count + (before ? 0 : 4);
    MemoryAccesses accesses;
    accesses.add({lowest & ~3u, 4 * count, !bit(instruction, 20)});
    return accesses;
}

// One location yields two entries, the read before the write, in the order the core performs them.
// The base register is the whole address; there is no offset.
MemoryAccesses swap(std::uint32_t instruction, const RegisterReader& reg) {
    const std::uint32_t length = bit(instruction, 22) ? 1 : 4;
    const std::uint32_t address = reg(static_cast<int>(bits(instruction, 19, 16))) & ~(length - 1);
    MemoryAccesses accesses;
    accesses.add({address, length, false});
    accesses.add({address, length, true});
    return accesses;
}

}  // namespace

bool armConditionPasses(std::uint32_t instruction, std::uint32_t cpsr) {
    const bool n = bit(cpsr, 31), z = bit(cpsr, 30), c = bit(cpsr, 29), v = bit(cpsr, 28);
    switch (bits(instruction, 31, 28)) {
        case 0x0: return z;
        case 0x1: return !z;
        case 0x2: return c;
        case 0x3: return !c;
        case 0x4: return n;
        case 0x5: return !n;
        case 0x6: return v;
        case 0x7: return !v;
        case 0x8: return c && !z;
        case 0x9: return !c || z;
        case 0xA: return n == v;
        // Signed less-than must allow for overflow: comparing 0x80000000 with 1 leaves N clear and
        // V set, and still passes.
        case 0xB: return n != v;
        case 0xC: return !z && n == v;
        case 0xD: return z || n != v;
        case 0xE: return true;
        default: return false;  // NV: ARMv4 never executes it
    }
}

// A cheap test on the encoding alone, with no register read and no condition check. It may say
// true where the full decoding finds no access, but must not say false for a form decoded there,
// since armMemoryAccesses gives up on false.
bool armMayAccessMemory(std::uint32_t instruction) {
    switch (bits(instruction, 27, 25)) {
        // With bits 6 and 5 both zero, bit 24 separates swaps from multiplies: 0xE1020091 (SWP)
        // passes, 0xE0000291 (MUL) does not.
        case 0b000: return bit(instruction, 7) && bit(instruction, 4) && (bits(instruction, 6, 5) != 0 || bit(instruction, 24));
        case 0b010:
        case 0b011:
        case 0b100: return true;
        default: return false;
    }
}

MemoryAccesses armMemoryAccesses(std::uint32_t instruction, const RegisterReader& reg, std::uint32_t cpsr) {
    if (!armMayAccessMemory(instruction) || !armConditionPasses(instruction, cpsr)) return {};
    switch (bits(instruction, 27, 25)) {
        case 0b000:
            // Bits 7 and 4 both set: multiplies, swaps and halfword transfers;
            // otherwise data processing, PSR transfers and BX.
            if (!bit(instruction, 7) || !bit(instruction, 4)) return {};
            if (bits(instruction, 6, 5) != 0) return halfwordTransfer(instruction, reg);
            // The mask leaves out bit 22, so word and byte swaps both match, and the condition and
            // register fields, which vary.
            if ((instruction & 0x0FB00FF0u) == 0x01000090u) return swap(instruction, reg);
            return {};
        case 0b010:
        case 0b011: return wordOrByteTransfer(instruction, reg, cpsr);
        case 0b100: return blockTransfer(instruction, reg);
        default: return {};  // branches, coprocessor transfers, SWI
    }
}

// Covers one-register loads and stores only; block transfers, swaps and multiplies give nullopt.
// Unlike armMemoryAccesses, it leaves the address unaligned, so the low bits remain available to
// the caller.
std::optional<SingleTransfer> armSingleTransfer(std::uint32_t instruction, const RegisterReader& reg,
                                                std::uint32_t cpsr) {
    if (!armConditionPasses(instruction, cpsr)) return std::nullopt;
    const int rn = static_cast<int>(bits(instruction, 19, 16));
    const int rd = static_cast<int>(bits(instruction, 15, 12));
    const bool pre = bit(instruction, 24), up = bit(instruction, 23), load = bit(instruction, 20);
    std::uint32_t offset = 0, length = 4;
    bool signExtend = false, writeBack = false;
    switch (bits(instruction, 27, 25)) {
        case 0b010:
        case 0b011: {
            const bool registerOffset = bit(instruction, 25);
            if (registerOffset && bit(instruction, 4)) return std::nullopt;
            offset = registerOffset ? scaledOffset(instruction, reg, cpsr) : bits(instruction, 11, 0);
            length = bit(instruction, 22) ? 1 : 4;
            // Post-indexing updates the base whatever bit 21 says; a pre-indexed transfer does so
            // only when that bit is set.
            writeBack = !pre || bit(instruction, 21);
            break;
        }
        case 0b000: {
            if (!bit(instruction, 7) || !bit(instruction, 4)) return std::nullopt;
            const std::uint32_t kind = bits(instruction, 6, 5);
            // Kind 0 with bits 7 and 4 set is a multiply or swap, not a single transfer.
            if (kind == 0 || (!load && kind != 1)) return std::nullopt;
            const bool immediate = bit(instruction, 22);
            if (!immediate && bits(instruction, 11, 8) != 0) return std::nullopt;
            offset = immediate ? (bits(instruction, 11, 8) << 4 | bits(instruction, 3, 0))
                               : reg(static_cast<int>(bits(instruction, 3, 0)));
            length = kind == 2 ? 1 : 2;
            signExtend = kind != 1;
            writeBack = !pre || bit(instruction, 21);
            break;
        }
        default: return std::nullopt;
    }
    const std::uint32_t base = reg(rn);
    const std::uint32_t moved = up ? base + offset : base - offset;
    // The moved base is filled in even when writeBack is false, so the flag must be checked before
    // using it. LDR R0, [R1], #4 with R1 = 0x1000 gives address 0x1000 and moved base 0x1004; the
    // pre-indexed form gives 0x1004 for both.
    return SingleTransfer{pre ? moved : base, length, load, signExtend, rd, rn, writeBack, moved};
}

}  // namespace vuzo
