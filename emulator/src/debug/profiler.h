// An exact profile of the firmware, per function of the image's symbol
// table: every executed block is counted, none sampled. Each block's
// instructions, and the board time until the next block begins (idle time
// included: it belongs to the code that stopped the clock), go to the call
// stack it ran in.
//
// The stack is followed from the instructions, as a debugger's unwinder
// would not need to: a block that ends in BL (or in the ARMv4T idiom
// MOV LR, PC followed by a write to PC) and is followed by a block elsewhere
// is a call, and the next block at the address after the call is its
// return. An exception entry opens a frame for its handler that its return
// to the interrupted instruction closes, so an IRQ handler's time is under
// the handler, above whatever it interrupted. A jump into another function
// without a call (a tail call) takes the frame over. Stacks deeper than
// kMaxDepth stop growing, so a stack the rules lose track of cannot take
// memory without bound.
//
// Not followed: a watchdog reset leaves the frames of the code it cut off
// (the new run takes the top frame over).
//
// Output: folded stacks ("main;draw_menu;lcd_fill 1234", the format that
// flamegraph.pl, inferno and speedscope read) weighted by instructions and
// by board nanoseconds, and a text table of the functions sorted by their
// exclusive instructions.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/instrument_events.h"

namespace vuzo {

class Bus;
class SymbolTable;

class Profiler : public ExecutionProbe {
public:
    static constexpr std::size_t kMaxDepth = 256;

    // Reads instructions through `bus`; names functions from `symbols`.
    // Counting starts at board time `start`.
    Profiler(const Bus& bus, const SymbolTable& symbols, Picos start);

    void blockExecuted(std::uint32_t address, std::uint32_t instructions, std::uint64_t repeat, Picos time) override;
    void blockCut(std::uint32_t address, std::uint32_t instructions, std::uint32_t ran) override;
    void exceptionEntered(std::uint32_t handler, std::uint32_t resumeAddress, Picos time) override;
    // Gives the board time up to `time` to the last block's stack: call it
    // when the run ends, or before reading the figures in between.
    void stop(Picos time);

    struct Totals {
        std::uint64_t instructions = 0;
        Picos time = 0;
    };
    struct FunctionTotals {
        std::string name;
        Totals exclusive;
        Totals inclusive;
        std::uint64_t calls = 0;  // entries by call, tail call or exception
    };
    // Per function, sorted by exclusive instructions (most first).
    std::vector<FunctionTotals> functions() const;
    // Of one function by name; zeros if it never ran.
    FunctionTotals function(const std::string& name) const;
    Totals total() const;

    void writeFolded(std::ostream& out, bool boardTime) const;
    void writeTable(std::ostream& out) const;
    // FILE (a .folded suffix is dropped): FILE.folded (instructions),
    // FILE.time.folded (nanoseconds), FILE.txt (the table). Throws
    // std::runtime_error naming a file that cannot be written.
    std::vector<std::string> writeFiles(const std::string& path) const;

private:
    struct Block {
        int function;
        std::uint32_t instructions;
        std::uint32_t callReturn;  // the address after a call that ends the block; 0: none
    };
    struct Node {
        int function;
        int parent;
        Totals exclusive;
        std::uint64_t entries = 0;
        std::unordered_map<int, int> children;
    };
    struct Frame {
        std::uint32_t returnAddress;
        int callerNode;
        const Block* previous;  // for an exception: the block before it, whose call may still be pending
    };

    int functionAt(std::uint32_t address);
    const Block& blockAt(std::uint32_t address, std::uint32_t instructions);
    std::uint32_t word(std::uint32_t address) const;
    int child(int node, int function);
    void enter(int function);  // a call or exception from the current node
    std::string stackOf(int node) const;

    const Bus& bus_;
    struct Range {
        std::uint32_t start;
        std::uint32_t end;
        int function;
    };
    std::vector<Range> ranges_;     // functions by address
    std::vector<std::string> names_;  // index: function
    std::unordered_map<std::uint64_t, Block> blocks_;  // by (instructions, address)
    struct Slot {
        std::uint64_t key = ~std::uint64_t{0};
        const Block* block = nullptr;
    };
    std::array<Slot, 1024> recent_{};  // recent blocks by address: a loop's blocks skip the hash lookup
    std::vector<Node> nodes_;  // 0: the root, above everything
    std::vector<Frame> stack_;
    int current_ = 0;
    const Block* previous_ = nullptr;
    Picos lastTime_;
};

}  // namespace vuzo
