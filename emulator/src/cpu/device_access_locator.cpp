#include "cpu/device_access_locator.h"

#include <cstring>

#include "bus/bus.h"

namespace vuzo {

namespace {

constexpr std::uint32_t bits(std::uint32_t word, unsigned high, unsigned low) {
    return (word >> low) & ((2u << (high - low)) - 1u);
}
constexpr bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1u) != 0; }

// The directions and the access size an instruction can have whatever its
// registers: size 0 for a block transfer, whose accesses are words.
struct Shape {
    bool reads = false;
    bool writes = false;
    unsigned size = 0;
};

std::optional<Shape> shapeOf(std::uint32_t instruction) {
    if (!armMayAccessMemory(instruction)) return std::nullopt;
    const bool load = bit(instruction, 20);
    switch (bits(instruction, 27, 25)) {
        case 0b010:
        case 0b011:
            if (bit(instruction, 25) && bit(instruction, 4)) return std::nullopt;
            return Shape{load, !load, bit(instruction, 22) ? 1u : 4u};
        case 0b100: return Shape{load, !load, 0};
        default: break;
    }
    switch (bits(instruction, 6, 5)) {
        case 0: return Shape{true, true, bit(instruction, 22) ? 1u : 4u};  // swap
        case 1: return Shape{load, !load, 2};
        default: return Shape{true, false, bits(instruction, 6, 5) == 2 ? 1u : 2u};
    }
}

bool fits(const Shape& shape, unsigned size, bool write) {
    if (write ? !shape.writes : !shape.reads) return false;
    return shape.size == 0 ? size == 4 : shape.size == size;
}

// A load relative to the PC with an immediate offset reads a fixed address.
std::optional<std::uint32_t> fixedAddress(std::uint32_t instruction, std::uint32_t at) {
    if (bits(instruction, 19, 16) != 15 || !bit(instruction, 24) || bit(instruction, 21)) return std::nullopt;
    std::uint32_t offset = 0;
    switch (bits(instruction, 27, 25)) {
        case 0b010: offset = bits(instruction, 11, 0); break;
        case 0b000:
            if (!bit(instruction, 22)) return std::nullopt;
            offset = bits(instruction, 11, 8) << 4 | bits(instruction, 3, 0);
            break;
        default: return std::nullopt;
    }
    const std::uint32_t pc = at + 8;
    return bit(instruction, 23) ? pc + offset : pc - offset;
}

bool covers(const MemoryAccesses& accesses, std::uint32_t address, unsigned size, bool write) {
    for (const MemoryAccess& a : accesses)
        if (a.write == write && address - a.address < a.length && size <= a.length - (address - a.address))
            return true;
    return false;
}

}  // namespace

const DeviceAccessLocator::DecodedBlock* DeviceAccessLocator::decode() {
    if (current_ != nullptr || blockInstructions_ == 0) return current_;
    const std::size_t bytes = std::size_t{blockInstructions_} * 4;
    const std::uint8_t* code = bus_.memoryPointer(block_, bytes);
    if (code == nullptr) return nullptr;
    auto it = decoded_.find(block_);
    if (it != decoded_.end() && it->second.words.size() * 4 == bytes &&
        std::memcmp(it->second.words.data(), code, bytes) == 0)
        return current_ = &it->second;

    DecodedBlock block;
    block.words.resize(blockInstructions_);
    std::memcpy(block.words.data(), code, bytes);
    for (std::uint32_t i = 0; i < blockInstructions_; ++i) {
        const std::uint32_t word = block.words[i];
        if (!shapeOf(word)) continue;
        const std::optional<std::uint32_t> fixed = fixedAddress(word, block_ + 4 * i);
        if (fixed && bus_.memoryPointer(*fixed, 1) != nullptr) continue;  // a literal in memory
        block.candidates.push_back({i, word});
    }
    return current_ = &(decoded_[block_] = std::move(block));
}

DeviceAccessLocator::Found DeviceAccessLocator::locate(std::uint32_t address, unsigned size, bool write,
                                                       const RegisterReader& reg,
                                                       const std::function<std::uint32_t()>& cpsr) {
    const DecodedBlock* block = decode();
    if (block == nullptr) return {cursor_, 0};

    auto plausible = [&](const Candidate& c) {
        if (c.index < cursor_) return false;
        const std::optional<Shape> shape = shapeOf(c.instruction);
        return shape && fits(*shape, size, write);
    };
    const Candidate* first = nullptr;
    unsigned count = 0;
    for (const Candidate& c : block->candidates)
        if (plausible(c) && count++ == 0) first = &c;
    if (first == nullptr) return {cursor_, 0};

    const Candidate* found = first;
    if (count > 1) {
        const std::uint32_t status = cpsr();
        for (const Candidate& c : block->candidates) {
            if (!plausible(c)) continue;
            const std::uint32_t pc = block_ + 4 * c.index + 8;
            const RegisterReader withPc = [&](int i) { return i == 15 ? pc : reg(i); };
            if (covers(armMemoryAccesses(c.instruction, withPc, status), address, size, write)) {
                found = &c;
                break;
            }
        }
    }
    // A block transfer or a swap may make further accesses of its own.
    const Shape shape = *shapeOf(found->instruction);
    const bool more = shape.size == 0 || (shape.reads && shape.writes);
    cursor_ = more ? found->index : found->index + 1;
    return {found->index, found->instruction};
}

std::optional<TransferCompletion> completeTransfer(std::uint32_t instruction, std::uint32_t accessValue,
                                                   const RegisterReader& reg, std::uint32_t cpsr) {
    const std::optional<SingleTransfer> t = armSingleTransfer(instruction, reg, cpsr);
    if (!t || (t->address & (t->length - 1)) != 0) return std::nullopt;
    if (t->load && t->dataRegister == 15) return std::nullopt;
    if (t->writesBack && (t->baseRegister == 15 || (t->load && t->baseRegister == t->dataRegister)))
        return std::nullopt;
    TransferCompletion done;
    if (t->load) {
        std::uint32_t value = accessValue;
        if (t->length == 1) value = t->signExtend ? static_cast<std::uint32_t>(static_cast<std::int8_t>(value)) : value & 0xFF;
        if (t->length == 2)
            value = t->signExtend ? static_cast<std::uint32_t>(static_cast<std::int16_t>(value)) : value & 0xFFFF;
        done.loadRegister = t->dataRegister;
        done.loadValue = value;
    }
    if (t->writesBack) {
        done.baseRegister = t->baseRegister;
        done.baseValue = t->newBase;
    }
    return done;
}

}  // namespace vuzo
