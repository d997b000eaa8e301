// Recognises busy waits from what the code does while it runs, so that the
// CPU loop can apply many of their iterations at once instead of executing
// them. It knows nothing of the program: a loop is a short run of code that
// keeps coming back to the same block, and it is judged by working out one
// iteration from the core's registers and the board's memory:
//
// - a waiting loop changes nothing: its stores write what is already there,
//   the registers and flags come back as they were, and every device
//   register it reads cannot change (the device says until when, see
//   MmioDevice::stableUntil). It goes round unchanged until an event runs.
// - a counting loop changes only values that move by a fixed step per
//   iteration (a counter in a register or in a RAM word, and registers
//   loaded from it), and each test of them keeps its outcome while the value
//   stays clear of the points where the test's flags could change. Any
//   number of iterations short of those points can be applied at once.
//
// The iteration is worked out by a small interpreter of the ARMv4T
// instructions such loops are made of (data processing, single loads and
// stores, branches); anything else, a call, a store to a device, a read
// with a side effect, Thumb code, is doubt, and the loop runs normally.
// The CPU loop decides how far to go: only whole iterations that end before
// the next scheduled event, the end of the run and every polled register's
// stable bound, so events, interrupts and stops happen at the same block
// boundary and board time as without skipping.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <cstddef>

#include "core/time.h"

namespace vuzo {

class Bus;

// The core at the head of a loop, in ARM state.
struct CoreSnapshot {
    std::array<std::uint32_t, 16> r{};  // r[15]: the head's address
    std::uint32_t cpsr = 0;
    bool operator==(const CoreSnapshot&) const = default;
};

// How the CPU turns instructions into board time (see ArmCpu::chargeCycles):
// each instruction costs `cyclesPerInstruction` cycles of `picosPerCycleQ32`
// (picoseconds in 32.32 fixed point), with `fractionQ32` carried over.
struct CycleClock {
    Picos now = 0;
    std::uint64_t picosPerCycleQ32 = 0;
    std::uint64_t fractionQ32 = 0;
    unsigned cyclesPerInstruction = 1;
};

// A list of at most N items kept in place: examining a loop allocates nothing.
template <typename T, std::size_t N>
class FixedList {
public:
    bool push_back(const T& item) {
        if (count_ == N) return false;
        items_[count_++] = item;
        return true;
    }
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    const T* begin() const { return items_.data(); }
    const T* end() const { return items_.data() + count_; }
    T* begin() { return items_.data(); }
    T* end() { return items_.data() + count_; }

private:
    std::array<T, N> items_{};
    std::size_t count_ = 0;
};

// A basic block as the engine runs it: where it starts, how many instructions.
struct ExecutedBlock {
    std::uint32_t address;
    std::uint32_t instructions;
};

// What applying `iterations` whole iterations of a loop does.
struct LoopSkip {
    struct MemoryStep {
        std::uint32_t address;  // a word of RAM
        std::uint32_t step;     // added per iteration, modulo 2^32
    };
    std::uint64_t iterations = 0;
    FixedList<ExecutedBlock, 16> blocks;  // one iteration, in order
    std::uint32_t instructionsPerIteration = 0;
    std::array<std::uint32_t, 16> registerStep{};  // added per iteration; 0 for most
    FixedList<MemoryStep, 8> memorySteps;
    bool waiting() const;  // nothing moves: only time passes
};

// What a waiting loop's verdict rests on: the core as it was, every
// instruction word on its path, every location it read or stored and the
// value found there. All the same again (an event that ran between two skips
// left the loop as it was): the verdict holds without working the iteration
// out again.
struct WaitAccess {
    std::uint32_t address = 0;
    std::uint8_t size = 0;
    bool device = false;
    std::uint32_t value = 0;
};
struct WaitGrounds {
    CoreSnapshot core;
    FixedList<WaitAccess, 16> accesses;  // instruction words, loads and stores alike
    bool complete = true;                // every one of them fitted in
};

class BusyWaitDetector {
public:
    explicit BusyWaitDetector(Bus& bus) : bus_(bus) {}

    // Called for every block: true when `address` heads a short loop that
    // has come round often enough to be worth examining. One compare and a
    // branch in the common case.
    bool noteBlock(std::uint32_t address) {
        const std::uint32_t previous = lastBlock_;
        lastBlock_ = address;
        if (address == head_) return ++rounds_ >= threshold_;
        if (address <= previous && previous - address <= kMaxLoopBytes) newHead(address);
        return false;
    }

    // The loop that starts at core.r[15], entered with `core`: how many whole
    // iterations can be applied at once such that the board is at the head
    // again strictly before `limit`. nullopt: run it (doubt, or too few).
    std::optional<LoopSkip> examine(const CoreSnapshot& core, const CycleClock& clock, Picos limit);

    // The run was interrupted by a debugger, a reset or a host write: start
    // the watch over.
    void forget();

private:
    static constexpr std::uint32_t kMaxLoopBytes = 256;
    void newHead(std::uint32_t address);
    void judged(bool skippable);
    std::optional<LoopSkip> examineAgain(const CycleClock& clock, Picos limit);

    using Access = WaitAccess;
    using Grounds = WaitGrounds;
    std::optional<Grounds> remembered_;
    LoopSkip rememberedSkip_;
    Bus& bus_;
    std::uint32_t lastBlock_ = 0;
    std::uint32_t head_ = 0xFFFFFFFF;  // never a block's address
    std::uint32_t rounds_ = 0;
    std::uint32_t threshold_ = 0;
    // Loops that could not be skipped are looked at again less and less
    // often, so one that polls an unstable register costs little.
    struct Doubt {
        std::uint32_t head = 0xFFFFFFFF;
        std::uint32_t times = 0;
    };
    std::array<Doubt, 64> doubts_{};
};

}  // namespace vuzo
