// Which instruction of the running block made a device access.
//
// Unicorn calls a device window's callback with the PC of the block's first
// instruction, but the access belongs to the time of its own instruction. The
// engine keeps the general registers and the flags current at every load and
// store (an access may fault, so they are written back before it), though not
// the PC. So the instruction is found among the block's loads and stores: the
// first one, from where the previous access of this pass was found, that can
// make this access (direction and size) and whose address, worked out from
// the registers as they are now, covers it. A block with a single such
// candidate needs no register at all.
//
// An earlier load or store of the block whose base register has changed since
// it ran could, worked out again, point at the accessed register by chance;
// instructions are therefore tried in order and only from the last one found,
// and one whose condition fails on the current flags is passed over. Loads
// relative to the PC that read memory (literal pools) are never candidates.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "cpu/arm_memory_access.h"

namespace vuzo {

class Bus;

class DeviceAccessLocator {
public:
    explicit DeviceAccessLocator(Bus& bus) : bus_(bus) {}

    // A new pass over a block begins (the block hook): cheap, nothing decoded.
    void blockBegins(std::uint32_t address, std::uint32_t instructions) {
        block_ = address;
        blockInstructions_ = instructions;
        cursor_ = 0;
        current_ = nullptr;
    }

    struct Found {
        std::uint32_t index;        // of the instruction in the block
        std::uint32_t instruction;  // its word; 0 where the block could not be read
    };
    // `reg` gives R0..R14 as they are now; R15 is supplied per candidate.
    // `cpsr` is asked for only where the registers are.
    Found locate(std::uint32_t address, unsigned size, bool write, const RegisterReader& reg,
                 const std::function<std::uint32_t()>& cpsr);

    // Code changed (a load, a debugger's write): decoded blocks are dropped.
    void forget() {
        decoded_.clear();
        current_ = nullptr;
    }

private:
    struct Candidate {
        std::uint32_t index;
        std::uint32_t instruction;
    };
    struct DecodedBlock {
        std::vector<std::uint32_t> words;
        std::vector<Candidate> candidates;
    };

    const DecodedBlock* decode();

    Bus& bus_;
    std::uint32_t block_ = 0;
    std::uint32_t blockInstructions_ = 0;
    std::uint32_t cursor_ = 0;
    const DecodedBlock* current_ = nullptr;  // of this pass, once decoded
    std::unordered_map<std::uint32_t, DecodedBlock> decoded_;
};

// What completing a single load or store takes once its access is done: the
// value a load puts in its register and the base a write-back leaves. nullopt
// for any other instruction, or a form whose effect is not plain (a load into
// the PC, a write-back into the register loaded, a misaligned word).
struct TransferCompletion {
    std::optional<int> loadRegister;
    std::uint32_t loadValue = 0;
    std::optional<int> baseRegister;
    std::uint32_t baseValue = 0;
};
std::optional<TransferCompletion> completeTransfer(std::uint32_t instruction, std::uint32_t accessValue,
                                                   const RegisterReader& reg, std::uint32_t cpsr);

}  // namespace vuzo
