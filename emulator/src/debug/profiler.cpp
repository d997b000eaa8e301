/*
 * Builds a call tree from the stream of executed blocks and turns it into per-function figures and
 * output files. blockExecuted charges the elapsed time to the current node, then compares the
 * block's address with the previous block's pending call and the top frame's return address to
 * decide whether to go down, up or sideways in the tree. Weights are stored per node as exclusive
 * figures; the inclusive ones are worked out when a report is asked for. Call stop before reading,
 * or the last block's time is missing.
 */
#include "debug/profiler.h"

#include <algorithm>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "board/firmware_image.h"
#include "bus/bus.h"
#include "core/output_file.h"

namespace vuzo {

namespace {

constexpr int kUnknown = 0;  // function index of addresses no symbol covers

// Condition 0xF is ruled out because there these bits do not encode BL: 0xEB000010 passes,
// 0xFB000010 does not.
bool isBranchWithLink(std::uint32_t insn) { return (insn >> 28) != 0xF && (insn & 0x0F000000u) == 0x0B000000u; }

// MOV LR, PC: with a following write to PC, the ARMv4T way of an indirect call.
constexpr std::uint32_t kMovLrPc = 0xE1A0E00Fu;

bool writesPc(std::uint32_t insn) {
    if ((insn & 0x0FFFFFF0u) == 0x012FFF10u) return true;                             // BX
    if ((insn & 0x0C000000u) == 0x04000000u && (insn & 0x00100000u)) return ((insn >> 12) & 0xF) == 15;  // LDR
    if ((insn & 0x0E000000u) == 0x08000000u && (insn & 0x00100000u)) return (insn & 0x8000u) != 0;       // LDM
    if ((insn & 0x0C000000u) == 0x00000000u) return ((insn >> 12) & 0xF) == 15;       // data processing
    return false;
}

}  // namespace

Profiler::Profiler(const Bus& bus, const SymbolTable& symbols, Picos start) : bus_(bus), lastTime_(start) {
    names_.push_back("[no symbol]");
    for (const auto& [address, symbol] : symbols.byAddress()) {
        if (!symbol.isFunction) continue;
        names_.push_back(symbol.name);
        // A symbol of size 0 still covers one instruction. functionAt searches these ranges by
        // halves, so they must be added in ascending address order.
        ranges_.push_back({address, address + std::max<std::uint32_t>(symbol.size, 4),
                           static_cast<int>(names_.size() - 1)});
    }
    nodes_.push_back({kUnknown, -1, {}, 0, {}});
}

// Finds the first range that starts after the address and steps back one. With ranges 0x100-0x120
// and 0x200-0x240, address 0x130 lands on the first, is past its end and so gives kUnknown.
int Profiler::functionAt(std::uint32_t address) {
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                               [](std::uint32_t a, const Range& r) { return a < r.start; });
    if (it == ranges_.begin()) return kUnknown;
    --it;
    return address < it->end ? it->function : kUnknown;
}

std::uint32_t Profiler::word(std::uint32_t address) const {
    std::uint32_t value = 0;
    // Zero stands for an unreadable word; it matches neither a BL nor a write to PC, so such a
    // block ends in no call.
    if (!bus_.readMemory(address, &value, 4)) return 0;
    return value;
}

const Profiler::Block& Profiler::blockAt(std::uint32_t address, std::uint32_t instructions) {
    const std::uint64_t key = std::uint64_t{instructions} << 32 | address;
    // Addresses 4 KiB apart share a slot, so the full key is compared before the slot is used. The
    // block pointers stay valid because an unordered_map does not move its elements when it grows,
    // and nothing is erased from blocks_.
    Slot& slot = recent_[(address >> 2) % recent_.size()];
    if (slot.key == key) return *slot.block;
    if (auto it = blocks_.find(key); it != blocks_.end()) {
        slot = {key, &it->second};
        return it->second;
    }
    Block block{functionAt(address), instructions, 0};
    if (instructions > 0) {
        // Three instructions at 0x1000 put the last at 0x1008, so a call there returns to 0x100C.
        const std::uint32_t last = address + 4 * (instructions - 1);
        const std::uint32_t insn = word(last);
        if (isBranchWithLink(insn) || (instructions > 1 && word(last - 4) == kMovLrPc && writesPc(insn)))
            block.callReturn = last + 4;
    }
    const Block& stored = blocks_.emplace(key, block).first->second;
    slot = {key, &stored};
    return stored;
}

int Profiler::child(int node, int function) {
    auto it = nodes_[node].children.find(function);
    if (it != nodes_[node].children.end()) return it->second;
    const int created = static_cast<int>(nodes_.size());
    nodes_.push_back({function, node, {}, 0, {}});
    // The node is indexed afresh, since the push_back may have moved the whole vector.
    nodes_[node].children.emplace(function, created);
    return created;
}

void Profiler::enter(int function) {
    current_ = child(current_, function);
    ++nodes_[current_].entries;
}

void Profiler::blockExecuted(std::uint32_t address, std::uint32_t instructions, std::uint64_t repeat, Picos time) {
    // The time since the last event belongs to the code that ran before this block, so it is
    // charged before current_ can change.
    nodes_[current_].exclusive.time += time - lastTime_;
    lastTime_ = time;
    const Block& block = blockAt(address, instructions);

    // A conditional call not taken falls through to the address after it,
    // which in a recursion is also where the frame above returns to.
    const bool fellThrough = previous_ != nullptr && previous_->callReturn == address;
    // A return. The frame's saved previous_ comes back too: null for a call, so the returning
    // block is not taken for a new call, but for an exception the block before it, whose call the
    // next test can then still see.
    if (!fellThrough && !stack_.empty() && address == stack_.back().returnAddress) {
        current_ = stack_.back().callerNode;
        previous_ = stack_.back().previous;
        stack_.pop_back();
    }
    // A block ending in BL at 0x1008 leaves callReturn 0x100C; a next block at 0x2000 is the
    // callee, and one at 0x100C means the call was not taken. With the stack full, the block goes
    // to the takeover below instead.
    if (previous_ != nullptr && previous_->callReturn != 0 && address != previous_->callReturn &&
        stack_.size() < kMaxDepth) {
        // Pushed before enter, which changes current_: the frame must hold the caller's node.
        stack_.push_back({previous_->callReturn, current_, nullptr});
        enter(block.function);
    } else if (nodes_[current_].function != block.function) {
        // A tail call, or code reached without a call: it takes the frame over.
        const int parent = current_ == 0 ? 0 : nodes_[current_].parent;
        current_ = child(parent, block.function);
        ++nodes_[current_].entries;
    }
    nodes_[current_].exclusive.instructions += std::uint64_t{instructions} * repeat;
    previous_ = &block;
}

// Corrects a block that blockExecuted has already counted in full, so it must come while current_
// is still that block's node. If 4 of 10 instructions ran, 6 are taken off.
void Profiler::blockCut(std::uint32_t address, std::uint32_t instructions, std::uint32_t ran) {
    if (ran >= instructions) return;
    nodes_[current_].exclusive.instructions -= instructions - ran;
    // What ran ends before the block's last instruction: whether it called is the shorter block's question.
    previous_ = ran == 0 ? nullptr : &blockAt(address, ran);
}

void Profiler::exceptionEntered(std::uint32_t handler, std::uint32_t resumeAddress, Picos time) {
    nodes_[current_].exclusive.time += time - lastTime_;
    lastTime_ = time;
    if (stack_.size() >= kMaxDepth) return;
    // The interrupted block did not run; a call that led to it is still to be seen when it does.
    stack_.push_back({resumeAddress, current_, previous_});
    enter(functionAt(handler));
    // Without this the handler's first block could pass for the target of the interrupted code's
    // call.
    previous_ = nullptr;
}

void Profiler::stop(Picos time) {
    if (time > lastTime_) nodes_[current_].exclusive.time += time - lastTime_;
    // Moving the mark keeps a later block from charging the same time again.
    lastTime_ = time;
}

std::vector<Profiler::FunctionTotals> Profiler::functions() const {
    std::vector<FunctionTotals> out(names_.size());
    for (std::size_t f = 0; f < names_.size(); ++f) out[f].name = names_[f];
    std::vector<int> seen;
    for (std::size_t n = 1; n < nodes_.size(); ++n) {
        const Node& node = nodes_[n];
        FunctionTotals& own = out[node.function];
        own.exclusive.instructions += node.exclusive.instructions;
        own.exclusive.time += node.exclusive.time;
        own.calls += node.entries;
        // Inclusive: once for each function on the node's path, however often it recurs there.
        seen.clear();
        // Walks up to the root, which is left out. For main;f;f with 10 instructions in the inner
        // f, both main and f gain 10, not f 20.
        for (int at = static_cast<int>(n); at > 0; at = nodes_[at].parent) {
            const int f = nodes_[at].function;
            if (std::find(seen.begin(), seen.end(), f) != seen.end()) continue;
            seen.push_back(f);
            out[f].inclusive.instructions += node.exclusive.instructions;
            out[f].inclusive.time += node.exclusive.time;
        }
    }
    // Entries are dropped only now, because until here the position in out is the function index.
    std::erase_if(out, [](const FunctionTotals& f) { return f.inclusive.instructions == 0 && f.inclusive.time == 0; });
    std::stable_sort(out.begin(), out.end(), [](const FunctionTotals& a, const FunctionTotals& b) {
        return a.exclusive.instructions > b.exclusive.instructions;
    });
    return out;
}

Profiler::FunctionTotals Profiler::function(const std::string& name) const {
    for (FunctionTotals& f : functions())
        if (f.name == name) return f;
    return {name, {}, {}, 0};
}

// Sums exclusive figures only, as each instruction sits in one node; inclusive ones would count it
// once per caller.
Profiler::Totals Profiler::total() const {
    Totals t;
    for (const Node& node : nodes_) {
        t.instructions += node.exclusive.instructions;
        t.time += node.exclusive.time;
    }
    return t;
}

std::string Profiler::stackOf(int node) const {
    std::vector<int> path;
    // Collected from the leaf up, then written in reverse so the outermost function comes first.
    for (int at = node; at > 0; at = nodes_[at].parent) path.push_back(nodes_[at].function);
    std::string text;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (!text.empty()) text += ';';
        text += names_[*it];
    }
    return text.empty() ? names_[kUnknown] : text;
}

void Profiler::writeFolded(std::ostream& out, bool boardTime) const {
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        // Picoseconds become whole nanoseconds, rounded down: 2500 gives 2, and a stack under 1000
        // is not written.
        const std::uint64_t weight = boardTime ? nodes_[n].exclusive.time / 1000 : nodes_[n].exclusive.instructions;
        if (weight != 0) out << stackOf(static_cast<int>(n)) << ' ' << weight << '\n';
    }
}

void Profiler::writeTable(std::ostream& out) const {
    const Totals all = total();
    const auto percent = [](std::uint64_t part, std::uint64_t whole) {
        return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
    };
    out << "Exact profile: " << all.instructions << " instructions in " << all.time / 1000 << " ns of board time\n\n"
        << std::fixed;
    out << std::setw(14) << "excl. instr" << std::setw(8) << "%" << std::setw(14) << "incl. instr" << std::setw(8)
        << "%" << std::setw(13) << "excl. ms" << std::setw(13) << "incl. ms" << std::setw(10) << "entries"
        << "  function\n";
    for (const FunctionTotals& f : functions()) {
        out << std::setw(14) << f.exclusive.instructions << std::setw(8) << std::setprecision(2)
            << percent(f.exclusive.instructions, all.instructions) << std::setw(14) << f.inclusive.instructions
            << std::setw(8) << percent(f.inclusive.instructions, all.instructions) << std::setw(13)
            << std::setprecision(3) << toSeconds(f.exclusive.time) * 1e3 << std::setw(13)
            << toSeconds(f.inclusive.time) * 1e3 << std::setw(10) << f.calls << "  " << f.name << '\n';
    }
}

std::vector<std::string> Profiler::writeFiles(const std::string& path) const {
    std::string stem = path;
    // The suffix alone is not stripped, as that would leave an empty stem. "run.folded" gives
    // run.folded, run.time.folded and run.txt.
    if (stem.size() > 7 && stem.ends_with(".folded")) stem.resize(stem.size() - 7);
    const std::vector<std::string> files{stem + ".folded", stem + ".time.folded", stem + ".txt"};
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::ostringstream out;
        if (i < 2)
            writeFolded(out, i == 1);
        else
            writeTable(out);
        writeOutputFile(files[i], out.str(), "the profile");
    }
    return files;
}

}  // namespace vuzo
