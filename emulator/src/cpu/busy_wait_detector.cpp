/*
 * Works out how many whole rounds of a guest loop can be passed over at once because each round
 * would do the same thing to registers and memory. Iteration interprets one round from the loop
 * head on values of the form base + i * step, reading the bus but keeping stores to itself, and
 * gives up on whatever it cannot model. BusyWaitDetector::examine runs it once with still values
 * to learn the steps and, if something changed, again with those steps to prove that they repeat.
 * The count is then cut by the time limit, the stability of device registers and the flag bound. A
 * loop that changes nothing is remembered, so that examineAgain can recheck its accesses without
 * interpreting it, while newHead and judged keep the threshold that backs off from loops that
 * fail.
 */
#include "cpu/busy_wait_detector.h"

#include <algorithm>
#include <bit>

#include "bus/bus.h"
#include "cpu/arm_memory_access.h"

namespace vuzo {

namespace {

// Long enough for a poll of two flags or a delay loop with a memory counter,
// short enough that interpreting one costs less than running it a few times.
constexpr unsigned kMaxIterationInstructions = 48;
// Rounds a new loop runs before it is examined, and after a skip (when it is
// normally cut short by the next event, so the same loop comes straight back).
constexpr std::uint32_t kFirstLook = 8;
constexpr std::uint32_t kLookAgain = 2;
// Caps the back-off at 8 << 14 = 131072 rounds.
constexpr unsigned kMaxDoubtShift = 14;
// Also the starting value of every bound, low enough that adding one to a bound cannot overflow.
constexpr std::uint64_t kMaxIterations = std::uint64_t{1} << 40;

// The mask is built from 2u, not 1u, so that a full 32-bit field works too: 2u << 31 wraps to 0
// and minus 1 gives all ones. For bits 27 to 25 it is (2 << 2) - 1 = 7.
constexpr std::uint32_t bits(std::uint32_t word, unsigned high, unsigned low) {
    return (word >> low) & ((2u << (high - low)) - 1u);
}
constexpr bool bit(std::uint32_t word, unsigned n) { return ((word >> n) & 1u) != 0; }

constexpr std::uint32_t kN = 1u << 31, kZ = 1u << 30, kC = 1u << 29, kV = 1u << 28;

// A value in iteration i: base + i * step, modulo 2^32. Invariant when step is 0.
struct Affine {
    std::uint32_t base = 0;
    // Falling values use the wrap as well: a counter going down by 1 has step 0xFFFFFFFF.
    std::uint32_t step = 0;
    bool moving() const { return step != 0; }
    bool operator==(const Affine&) const = default;
};

// A piece of RAM the iteration stores to, or that moves from one to the next.
struct Cell {
    std::uint32_t address;
    unsigned size;
    Affine value;
};
using Cells = FixedList<Cell, 8>;

// Iterations for which X = x0 + i * step (step != 0) stays on the same side
// of every point where a compare of X against `pivot` (X - pivot, or the
// pivot - X, or X + (-pivot)) could give other flags: equality, the unsigned
// and signed wrap of X and of the difference. Cut t lies between t - 1 and t.
std::uint64_t safeIterations(std::uint32_t x0, std::uint32_t step, std::uint32_t pivot) {
    // The cuts around the pivot cover equality and the wraps of the difference; the last six cover
    // the sign change and wrap of X itself. The smallest distance wins, so the answer may be lower
    // than strictly needed. For SUBS r0, r0, #1 with r0 = 10, the pivot is 1 and the nearest cut
    // below is 3, giving (10 - 3) / 1 = 7.
    const std::uint32_t cuts[] = {pivot - 1,           pivot,       pivot + 1,  pivot + 2,  pivot + 0x7FFFFFFFu,
                                  pivot + 0x80000000u, pivot + 0x80000001u, 0x7FFFFFFFu, 0x80000000u,
                                  0x80000001u,         0xFFFFFFFFu, 0u,          1u};
    const bool up = static_cast<std::int32_t>(step) > 0;
    const std::uint64_t stride = up ? step : std::uint32_t(0u - step);
    std::uint64_t safe = kMaxIterations;
    for (std::uint32_t t : cuts) {
        std::uint64_t n;
        if (up) {
            // Going up, X must stay below t: from 10 by 3 towards 20 the distance is 10 and (10 -
            // 1) / 3 = 3, since 19 is still below and 22 is not. A distance of 0 means X is
            // already on the upper side of the cut and has the whole 2^32 to go before meeting it
            // again.
            std::uint64_t dist = std::uint32_t(t - x0);
            if (dist == 0) dist = std::uint64_t{1} << 32;
            n = (dist - 1) / stride;
        } else {
            // Going down, X may land on t itself, which is still the upper side, so there is no
            // minus 1: from 10 by -3 towards 4 gives 6 / 3 = 2. Starting on t gives 0, as the next
            // step crosses.
            n = std::uint64_t{std::uint32_t(x0 - t)} / stride;
        }
        safe = std::min(safe, n);
    }
    return safe;
}

// One iteration of a loop, worked out on affine values: the concrete
// iteration is the bases; the steps say how each value moves.
class Iteration {
public:
    // The moving cells are held by reference and must outlive this object; the registers are
    // copied and changed as the round proceeds.
    Iteration(Bus& bus, std::uint32_t head, const std::array<Affine, 16>& regs, std::uint32_t cpsr,
              const Cells& moving, Picos now)
        : bus_(bus), head_(head), r_(regs), cpsr_(cpsr), moving_(moving), now_(now) {}

    bool run();

    const std::array<Affine, 16>& registers() const { return r_; }
    std::uint32_t cpsr() const { return cpsr_; }
    const Cells& stores() const { return stores_; }
    const FixedList<ExecutedBlock, 16>& blocks() const { return blocks_; }
    std::uint32_t instructions() const { return count_; }
    std::uint64_t flagBound() const { return flagBound_; }
    Picos stableUntil() const { return stableUntil_; }
    WaitGrounds& grounds() { return grounds_; }

private:
    bool step(std::uint32_t pc, std::uint32_t insn, std::uint32_t& next, bool& endsBlock);
    bool dataProcessing(std::uint32_t pc, std::uint32_t insn);
    bool singleTransfer(std::uint32_t pc, std::uint32_t insn);
    bool halfwordTransfer(std::uint32_t pc, std::uint32_t insn);
    bool transfer(bool isLoad, std::uint32_t address, unsigned size, bool signedLoad, unsigned rd, unsigned rn,
                  bool writesBack, std::uint32_t moved);
    bool load(std::uint32_t address, unsigned size, bool signedLoad, Affine& out);
    bool store(std::uint32_t address, unsigned size, Affine value);
    // R15 reads as the instruction's address + 8 and does not move, because each round executes
    // the same instruction at the same place.
    Affine reg(int index, std::uint32_t pc) const { return index == 15 ? Affine{pc + 8, 0} : r_[index]; }
    // A flag result that changes with X: bound the iterations it keeps.
    void boundFlags(Affine x, std::uint32_t pivot) {
        if (x.moving()) flagBound_ = std::min(flagBound_, safeIterations(x.base, x.step, pivot));
    }

    Bus& bus_;
    std::uint32_t head_;
    std::array<Affine, 16> r_;
    std::uint32_t cpsr_;
    const Cells& moving_;
    Picos now_;
    // Stores end up here and not on the bus, so examining a loop leaves guest memory as it was;
    // load looks here first to see them.
    Cells stores_;
    FixedList<ExecutedBlock, 16> blocks_;
    std::uint32_t count_ = 0;
    // The highest i for which the flags set in this round are known to come out the same; each
    // flag-setting instruction on a moving value can only lower it.
    std::uint64_t flagBound_ = kMaxIterations;
    // The earliest time at which one of the device registers read may change its value.
    Picos stableUntil_ = kNever;
    WaitGrounds grounds_;
    // Records fetches, loads and stores for a later recheck. A full list does not fail the round;
    // it only clears complete, which keeps the loop from being remembered.
    void note(std::uint32_t address, unsigned size, bool device, std::uint32_t value) {
        if (!grounds_.accesses.push_back({address, static_cast<std::uint8_t>(size), device, value}))
            grounds_.complete = false;
    }
};

// Follows the path the current flags select until control is back at the head. It fails on an
// instruction that step refuses, on unreadable or misaligned code, and when 48 instructions have
// run without closing the loop, which also ends inner loops that never come back.
bool Iteration::run() {
    std::uint32_t pc = head_;
    std::uint32_t blockStart = pc, blockCount = 0;
    do {
        if (count_ >= kMaxIterationInstructions || (pc & 3) != 0) return false;
        std::uint32_t insn = 0;
        if (!bus_.readMemory(pc, &insn, 4)) return false;
        note(pc, 4, false, insn);
        std::uint32_t next = pc + 4;
        bool endsBlock = false;
        if (!step(pc, insn, next, endsBlock)) return false;
        ++count_;
        ++blockCount;
        // A branch closes a block even when its condition fails; the next block then starts at the
        // fall-through address.
        if (endsBlock) {
            if (!blocks_.push_back({blockStart, blockCount})) return false;
            blockStart = next;
            blockCount = 0;
        }
        pc = next;
    } while (pc != head_);
    // A loop can also reach its head by falling into it, after a branch to some address before the
    // head. The last block then has no closing branch and is added here.
    if (blockCount != 0 && !blocks_.push_back({blockStart, blockCount})) return false;
    return true;
}

// Executes one instruction, or returns false if it cannot be modelled. next arrives as pc + 4 and
// only a taken branch changes it. A load or store whose condition fails counts as an instruction
// but makes no access.
bool Iteration::step(std::uint32_t pc, std::uint32_t insn, std::uint32_t& next, bool& endsBlock) {
    const std::uint32_t cond = bits(insn, 31, 28);
    if (cond == 0xF) return false;
    const bool pass = armConditionPasses(insn, cpsr_);
    switch (bits(insn, 27, 25)) {
        case 0b101: {  // B; BL is a call: not a busy wait of this kind
            if (bit(insn, 24)) return false;
            endsBlock = true;
            // Shifting left by 8 and arithmetically right by 6 sign-extends the 24-bit offset and
            // multiplies it by 4. For 0xEAFFFFFE this gives -8, which cancels the + 8 of the
            // pipeline: a branch to itself.
            if (pass) next = pc + 8 + (static_cast<std::uint32_t>(static_cast<std::int32_t>(insn << 8) >> 6));
            return true;
        }
        case 0b000:
            if (bit(insn, 4) && bit(insn, 7)) {
                if (bits(insn, 6, 5) == 0) return false;  // multiply, swap
                return !pass || halfwordTransfer(pc, insn);
            }
            [[fallthrough]];
        case 0b001:
            return dataProcessing(pc, insn);
        case 0b010:
        case 0b011:
            if (bit(insn, 25) && bit(insn, 4)) return false;  // undefined
            return !pass || singleTransfer(pc, insn);
        default:
            return false;  // block transfers, coprocessor, SWI
    }
}

// Computes base and step of the result side by side. Sums, differences, complements and constant
// left shifts keep a value affine; other operations are accepted only on values that do not move.
// The flags come from the bases, that is from round 0, and boundFlags limits how many later rounds
// share them.
bool Iteration::dataProcessing(std::uint32_t pc, std::uint32_t insn) {
    const bool pass = armConditionPasses(insn, cpsr_);
    const std::uint32_t opcode = bits(insn, 24, 21);
    const bool setFlags = bit(insn, 20);
    const bool immediate = bit(insn, 25);
    if (opcode >= 0x8 && opcode <= 0xB && !setFlags) {
        // The miscellaneous space: only MRS of the CPSR, whose flags stay put within the bound.
        if ((insn & 0x0FFF0FFFu) != 0x010F0000u) return false;  // MRS Rd, CPSR; not the SPSR
        const unsigned rd = bits(insn, 15, 12);
        if (rd == 15) return false;
        if (pass) r_[rd] = {cpsr_, 0};
        return true;
    }
    if (!immediate && bit(insn, 4) && bits(insn, 19, 16) == 15) return false;  // reads PC + 12
    const unsigned rd = bits(insn, 15, 12);
    if (rd == 15) return false;  // a computed branch or an exception return
    if (!pass) return true;

    // Operand 2 and the shifter's carry (nullopt: unknown).
    Affine op2;
    bool carryKnown = true;
    bool shifterCarry = bit(cpsr_, 29);
    if (immediate) {
        const unsigned rot = bits(insn, 11, 8) * 2;
        const std::uint32_t v = std::rotr(bits(insn, 7, 0), static_cast<int>(rot));
        op2 = {v, 0};
        // A rotation of 0 leaves the old carry. Otherwise the carry is the top bit of the result:
        // 0xFF rotated right by 8 is 0xFF000000, which sets it.
        if (rot != 0) shifterCarry = bit(v, 31);
    } else {
        const unsigned rmIndex = bits(insn, 3, 0);
        const unsigned type = bits(insn, 6, 5);
        Affine rm = reg(static_cast<int>(rmIndex), pc);
        unsigned amount;
        if (bit(insn, 4)) {  // shift by register: invariant values only
            const unsigned rs = bits(insn, 11, 8);
            if (rmIndex == 15 || rs == 15) return false;
            if (rm.moving() || r_[rs].moving()) return false;
            // A shift by register uses only the low byte of Rs, so amounts from 0 to 255 reach the
            // code below.
            amount = r_[rs].base & 0xFF;
        } else {
            amount = bits(insn, 11, 7);
            // In the immediate form an amount of 0 means 32 for LSR and ASR, and RRX for ROR; only
            // LSL #0 is no shift. The mark 0xFFFF cannot clash with a register amount, which is at
            // most 0xFF.
            if (amount == 0 && type != 0) amount = type == 3 ? 0xFFFF : 32;  // RRX marked 0xFFFF
        }
        if (rm.moving()) {
            // Only a left shift by an immediate keeps a moving value affine.
            if (type != 0 || bit(insn, 4) || amount >= 32) return false;
            // Modulo 2^32, (base + i * step) << n equals (base << n) + i * (step << n). The carry
            // is a bit of the moving value and may differ from round to round, so it is known only
            // for a shift by 0, which passes the old carry on.
            op2 = {rm.base << amount, rm.step << amount};
            carryKnown = amount == 0;
        } else {
            const std::uint32_t x = rm.base;
            std::uint32_t v = x;
            bool c = bit(cpsr_, 29);
            if (amount == 0xFFFF) {
                v = (c ? 0x80000000u : 0u) | (x >> 1);
                c = x & 1;
            } else if (amount != 0) {
                switch (type) {
                    case 0:
                        c = amount <= 32 ? bit(x, 32 - amount) : false;
                        v = amount < 32 ? x << amount : 0;
                        if (amount == 32) c = x & 1;
                        break;
                    case 1:
                        c = amount <= 32 ? bit(x, amount - 1) : false;
                        v = amount < 32 ? x >> amount : 0;
                        break;
                    case 2:
                        // From 32 up, an arithmetic shift fills both the result and the carry with
                        // the sign bit; the shift itself stops at 31 because a C++ shift by 32 is
                        // undefined.
                        c = amount < 32 ? bit(x, amount - 1) : bit(x, 31);
                        v = static_cast<std::uint32_t>(static_cast<std::int32_t>(x) >> (amount < 32 ? amount : 31));
                        break;
                    default: {
                        const unsigned rot = amount % 32;
                        v = std::rotr(x, static_cast<int>(rot));
                        c = bit(v, 31);
                        break;
                    }
                }
            }
            op2 = {v, 0};
            shifterCarry = c;
        }
    }

    const unsigned rnIndex = bits(insn, 19, 16);
    const Affine rn = reg(static_cast<int>(rnIndex), pc);
    const bool carryIn = bit(cpsr_, 29);
    Affine result;
    bool writes = true;
    bool n = false, z = false, c = carryIn, v = bit(cpsr_, 28);
    // Subtractions come in as a + ~b + 1, so the carry means no borrow: 5 - 5 is 5 + 0xFFFFFFFA +
    // 1 = 2^32, carry set and result 0. Overflow is set when both operands differ in sign from the
    // result. Setting c and v here has no effect unless the flags are written at the end.
    const auto addFlags = [&](std::uint32_t a, std::uint32_t b, std::uint32_t carry) {
        const std::uint64_t wide = std::uint64_t{a} + b + carry;
        const std::uint32_t r = static_cast<std::uint32_t>(wide);
        c = (wide >> 32) != 0;
        v = (((a ^ r) & (b ^ r)) >> 31) != 0;
        return r;
    };
    const bool anyMoving = rn.moving() || op2.moving();
    switch (opcode) {
        case 0x0: case 0x1: case 0x8: case 0x9: case 0xC: case 0xE: {  // AND EOR TST TEQ ORR BIC
            // Bitwise results of a moving value do not advance by a constant step. The carry test
            // is needed separately: a left shift can push the whole step out, as 0x80000000 << 1
            // does, leaving an operand that looks still but has an unknown carry.
            if (anyMoving || !carryKnown) return false;
            const std::uint32_t a = rn.base, b = op2.base;
            const std::uint32_t r = opcode == 0x0 || opcode == 0x8 ? a & b
                                    : opcode == 0x1 || opcode == 0x9 ? a ^ b
                                    : opcode == 0xC               ? a | b
                                                                  : a & ~b;
            result = {r, 0};
            c = shifterCarry;
            writes = opcode != 0x8 && opcode != 0x9;
            break;
        }
        case 0xD:  // MOV
        case 0xF:  // MVN
            // ~x equals -x - 1, so the complement moves by the negated step.
            result = opcode == 0xD ? op2 : Affine{~op2.base, 0u - op2.step};
            if (setFlags) {
                if (!carryKnown) return false;
                c = shifterCarry;
                boundFlags(result, 0);
            }
            break;
        case 0x2: case 0xA:  // SUB CMP
            result = {rn.base - op2.base, rn.step - op2.step};
            addFlags(rn.base, ~op2.base, 1);
            writes = opcode == 0x2;
            if (setFlags || !writes) {
                // The bound describes one moving value against a fixed pivot, so a comparison of
                // two moving values is refused. Without flags the plain difference is still affine
                // and accepted.
                if (rn.moving() && op2.moving()) return false;
                if (rn.moving()) boundFlags(rn, op2.base);
                if (op2.moving()) boundFlags(op2, rn.base);
            }
            break;
        case 0x3:  // RSB
            result = {op2.base - rn.base, op2.step - rn.step};
            addFlags(op2.base, ~rn.base, 1);
            if (setFlags) {
                if (rn.moving() && op2.moving()) return false;
                if (rn.moving()) boundFlags(rn, op2.base);
                if (op2.moving()) boundFlags(op2, rn.base);
            }
            break;
        case 0x4: case 0xB:  // ADD CMN
            result = {rn.base + op2.base, rn.step + op2.step};
            addFlags(rn.base, op2.base, 0);
            writes = opcode == 0x4;
            if (setFlags || !writes) {
                if (rn.moving() && op2.moving()) return false;
                // X + b sets equality and overflow where X meets -b, so the pivot is the negated
                // operand.
                if (rn.moving()) boundFlags(rn, 0u - op2.base);
                if (op2.moving()) boundFlags(op2, 0u - rn.base);
            }
            break;
        default: {  // ADC SBC RSC: the carry makes them depend on the flags' history
            if (anyMoving) return false;
            const std::uint32_t a = rn.base, b = op2.base, cin = carryIn ? 1 : 0;
            const std::uint32_t r = opcode == 0x5 ? addFlags(a, b, cin)
                                    : opcode == 0x6 ? addFlags(a, ~b, cin)
                                                    : addFlags(b, ~a, cin);
            result = {r, 0};
            break;
        }
    }
    // Comparisons reach this without the S bit test mattering, since they are the opcodes that
    // write no register.
    if (setFlags || !writes) {
        n = bit(result.base, 31);
        z = result.base == 0;
        cpsr_ = (cpsr_ & ~(kN | kZ | kC | kV)) | (n ? kN : 0) | (z ? kZ : 0) | (c ? kC : 0) | (v ? kV : 0);
    }
    if (writes) r_[rd] = result;
    return true;
}

// Only addresses that are the same in each round are modelled. A loop walking through a buffer
// shows a moving base in the second run and is refused there.
bool Iteration::singleTransfer(std::uint32_t pc, std::uint32_t insn) {
    const bool preIndexed = bit(insn, 24), up = bit(insn, 23), byte = bit(insn, 22), writeBack = bit(insn, 21),
               isLoad = bit(insn, 20);
    if (!preIndexed && writeBack) return false;  // user-mode access
    const unsigned rn = bits(insn, 19, 16), rd = bits(insn, 15, 12);
    if (rd == 15) return false;
    if ((writeBack || !preIndexed) && rn == 15) return false;
    Affine offset;
    if (bit(insn, 25)) {
        const unsigned rm = bits(insn, 3, 0);
        if (rm == 15 || bits(insn, 6, 5) != 0 || r_[rm].moving()) return false;
        offset = {r_[rm].base << bits(insn, 11, 7), 0};
    } else {
        offset = {bits(insn, 11, 0), 0};
    }
    const Affine base = reg(static_cast<int>(rn), pc);
    if (base.moving()) return false;
    // moved is the base with the offset applied. Pre-indexed accesses use it as the address;
    // post-indexed ones use the old base and write moved back afterwards, whatever the write-back
    // bit says.
    const std::uint32_t moved = up ? base.base + offset.base : base.base - offset.base;
    const std::uint32_t address = preIndexed ? moved : base.base;
    const unsigned size = byte ? 1 : 4;
    if (address % size != 0) return false;  // a rotated word: not worth modelling
    return transfer(isLoad, address, size, false, rd, rn, writeBack || !preIndexed, moved);
}

bool Iteration::halfwordTransfer(std::uint32_t pc, std::uint32_t insn) {
    const bool preIndexed = bit(insn, 24), up = bit(insn, 23), immediate = bit(insn, 22), writeBack = bit(insn, 21),
               isLoad = bit(insn, 20);
    const unsigned kind = bits(insn, 6, 5);
    // Kind 1 is the unsigned halfword, 2 the signed byte and 3 the signed halfword. Only the first
    // exists as a store on ARMv4T.
    if (!isLoad && kind != 1) return false;
    const unsigned rn = bits(insn, 19, 16), rd = bits(insn, 15, 12);
    if (rd == 15 || ((writeBack || !preIndexed) && rn == 15)) return false;
    Affine offset;
    if (immediate) {
        // The 8-bit offset is split around the opcode bits: a high part of 1 and a low part of 4
        // make 0x14.
        offset = {bits(insn, 11, 8) << 4 | bits(insn, 3, 0), 0};
    } else {
        const unsigned rm = bits(insn, 3, 0);
        if (rm == 15 || bits(insn, 11, 8) != 0 || r_[rm].moving()) return false;
        offset = r_[rm];
    }
    const Affine base = reg(static_cast<int>(rn), pc);
    if (base.moving()) return false;
    const std::uint32_t moved = up ? base.base + offset.base : base.base - offset.base;
    const std::uint32_t address = preIndexed ? moved : base.base;
    const unsigned size = kind == 2 ? 1 : 2;
    if (address % size != 0) return false;
    return transfer(isLoad, address, size, kind != 1, rd, rn, writeBack || !preIndexed, moved);
}

// The access of a load or store and its base write-back, in the core's order.
bool Iteration::transfer(bool isLoad, std::uint32_t address, unsigned size, bool signedLoad, unsigned rd,
                         unsigned rn, bool writesBack, std::uint32_t moved) {
    // The order matters when Rd and Rn are the same register: a load writes the base first so that
    // the loaded data wins, and a store takes Rd before the write-back so that the old base is
    // stored.
    if (isLoad) {
        Affine value;
        if (!load(address, size, signedLoad, value)) return false;
        if (writesBack) r_[rn] = {moved, 0};
        r_[rd] = value;
    } else {
        if (!store(address, size, r_[rd])) return false;
        if (writesBack) r_[rn] = {moved, 0};
    }
    return true;
}

// Treats both as half-open ranges: a word at 0x100 overlaps a byte at 0x103 but not one at 0x104.
bool overlaps(const Cell& cell, std::uint32_t address, unsigned size) {
    return address < cell.address + cell.size && cell.address < address + size;
}

bool inSdram(std::uint32_t address, unsigned size) {
    // The lower bound comes first because the unsigned subtraction would wrap for an address below
    // the RAM.
    return address >= memory_map::kRamBase && address - memory_map::kRamBase + size <= memory_map::kRamSize;
}
bool inRom(std::uint32_t address, unsigned size) { return address + size <= memory_map::kRomSize; }

// Looks for the value in the order of how recent it is: this round's stores, then cells known to
// move between rounds, then memory or a device register.
bool Iteration::load(std::uint32_t address, unsigned size, bool signedLoad, Affine& out) {
    const auto extend = [&](std::uint32_t raw) {
        if (!signedLoad) return raw;
        return size == 1 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(raw))
                         : static_cast<std::uint32_t>(static_cast<std::int16_t>(raw));
    };
    for (const Cells* cells : {static_cast<const Cells*>(&stores_), &moving_}) {
        for (const Cell& cell : *cells) {
            if (!overlaps(cell, address, size)) continue;
            // A partial overlap would need a value pieced together from several sources, so only
            // an exact match of address and size is used.
            if (cell.address != address || cell.size != size) return false;
            // Cutting a moving value to a byte or halfword, or sign-extending it, would break the
            // constant step.
            if (cell.value.moving() && (size != 4 || signedLoad)) return false;
            out = {extend(cell.value.base), cell.value.step};
            return true;
        }
    }
    if (inSdram(address, size) || inRom(address, size)) {
        std::uint32_t raw = 0;
        if (!bus_.readMemory(address, &raw, size)) return false;
        note(address, size, false, raw);
        out = {extend(raw), 0};
        return true;
    }
    // A device register: only one whose value holds, and whose read changes nothing.
    std::uint32_t raw = 0;
    Picos until = 0;
    if (!bus_.readStable(address, size, raw, until) || until <= now_) return false;
    stableUntil_ = std::min(stableUntil_, until);
    note(address, size, true, raw);
    out = {extend(raw), 0};
    return true;
}

// Keeps the stored value in stores_ without touching the bus. Refusing everything outside the
// SDRAM matters because a device may react to each single write, which skipped rounds would not
// make.
bool Iteration::store(std::uint32_t address, unsigned size, Affine value) {
    if (!inSdram(address, size)) return false;  // a device, ROM, or the internal SRAM
    // For a loop that changes nothing, memory must still hold this value at the recheck. It is cut
    // to the access size to compare equal to a narrow read: a byte store of 0x1234 is noted as
    // 0x34.
    note(address, size, false, size == 4 ? value.base : value.base & (size == 1 ? 0xFFu : 0xFFFFu));
    // Code that stores into its own loop is not waiting.
    if (address < head_ + 4 * kMaxIterationInstructions && address + size > head_ - 4 * kMaxIterationInstructions)
        return false;
    if (size < 4) {
        if (value.moving()) return false;
        value.base &= size == 1 ? 0xFFu : 0xFFFFu;
    }
    for (Cell& cell : stores_) {
        if (!overlaps(cell, address, size)) continue;
        if (cell.address != address || cell.size != size) return false;
        // A second store to the same cell replaces the first, since only the last value survives
        // the round.
        cell.value = value;
        return true;
    }
    for (const Cell& cell : moving_)
        if (overlaps(cell, address, size) && (cell.address != address || cell.size != size)) return false;
    return stores_.push_back({address, size, value});
}

// k with now + floor((k * c + f) / 2^32) < limit, where c is the cost of an
// iteration in Q32 picoseconds: the whole iterations that end before `limit`.
std::uint64_t iterationsBefore(const CycleClock& clock, Picos limit, std::uint32_t instructions) {
    // Also keeps the unsigned difference below from wrapping.
    if (limit <= clock.now) return 0;
    const Wide perIteration = static_cast<Wide>(instructions) * clock.cyclesPerInstruction * clock.picosPerCycleQ32;
    if (perIteration == 0) return 0;
    // The minus 1 turns the strict limit into a plain division. With 10 picoseconds left, no
    // fraction and a cost of 3, the result is 3, ending at 9; with 9 left it is 2, because a third
    // round would end on the limit itself. Capping the distance at 2^62 keeps the shifted value
    // within 2^94.
    const Wide room =
        (static_cast<Wide>(std::min<Picos>(limit - clock.now, Picos{1} << 62)) << 32) - clock.fractionQ32 - 1;
    return static_cast<std::uint64_t>(std::min<Wide>(room / perIteration, kMaxIterations));
}

}  // namespace

// True when a round leaves registers and memory as it found them, so that only time or something
// outside the loop can end it.
bool LoopSkip::waiting() const {
    return memorySteps.empty() && std::all_of(registerStep.begin(), registerStep.end(), [](std::uint32_t s) { return s == 0; });
}

void BusyWaitDetector::newHead(std::uint32_t address) {
    head_ = address;
    rounds_ = 0;
    // The table has one slot per index and heads can share one, so the stored address is checked
    // before its count is used. A head without a count starts at 8 rounds.
    const Doubt& d = doubts_[(address >> 2) % doubts_.size()];
    threshold_ = d.head == address ? kFirstLook << std::min(d.times, kMaxDoubtShift) : kFirstLook;
}

// A success clears the doubt and asks for another look after 2 rounds. Each failure doubles the
// wait: 16 rounds after the first, 32 after the second, up to the cap.
void BusyWaitDetector::judged(bool skippable) {
    Doubt& d = doubts_[(head_ >> 2) % doubts_.size()];
    rounds_ = 0;
    if (skippable) {
        if (d.head == head_) d = {};
        threshold_ = kLookAgain;
        return;
    }
    // A different head in the slot is displaced, and its count is lost.
    if (d.head != head_) d = {head_, 0};
    if (d.times < kMaxDoubtShift) ++d.times;
    threshold_ = kFirstLook << d.times;
}

// Drops the current loop and the remembered result but keeps the doubts, so loops that failed
// before still wait longer.
void BusyWaitDetector::forget() {
    remembered_.reset();
    head_ = 0xFFFFFFFF;
    lastBlock_ = 0;
    rounds_ = 0;
}

// Needs remembered_ to be set and the registers to match, which examine checks. With equal
// registers, code and data the round must go as before, so comparing each recorded access replaces
// interpreting it. Fetches are among them, so changed code is noticed too.
std::optional<LoopSkip> BusyWaitDetector::examineAgain(const CycleClock& clock, Picos limit) {
    Picos stable = kNever;
    for (const Access& a : remembered_->accesses) {
        std::uint32_t value = 0;
        if (a.device) {
            Picos until = 0;
            // The stable time is asked for anew, since the one found earlier may have passed.
            if (!bus_.readStable(a.address, a.size, value, until) || until <= clock.now) return std::nullopt;
            stable = std::min(stable, until);
        } else if (!bus_.readMemory(a.address, &value, a.size)) {
            return std::nullopt;
        }
        if (value != a.value) return std::nullopt;
    }
    LoopSkip skip = rememberedSkip_;
    // No flag bound is needed: nothing moves in a remembered loop, so its tests come out the same
    // in each round.
    skip.iterations = iterationsBefore(clock, std::min(limit, stable), skip.instructionsPerIteration);
    return skip;
}

// Returns a skip of at least 2 rounds or nothing, and reports through judged whether the loop
// itself was fit for skipping. It changes neither the core nor memory; applying the steps is left
// to the caller.
std::optional<LoopSkip> BusyWaitDetector::examine(const CoreSnapshot& core, const CycleClock& clock, Picos limit) {
    if (remembered_ && remembered_->core == core) {
        if (std::optional<LoopSkip> again = examineAgain(clock, limit)) {
            judged(true);
            if (again->iterations < 2) return std::nullopt;
            return again;
        }
    }
    // The remembered result no longer matches, so it must go before the loop is judged afresh.
    remembered_.reset();
    bool doubt = true;  // false: a skippable loop, if only for fewer iterations now
    const auto verdict = [&]() -> std::optional<LoopSkip> {
        if (core.cpsr & (1u << 5)) return std::nullopt;  // Thumb
        const std::uint32_t head = core.r[15];
        std::array<Affine, 16> start{};
        for (int i = 0; i < 16; ++i) start[i] = {core.r[i], 0};

        // First the iteration as it is: what it changes, and by how much.
        const Cells none;
        Iteration first(bus_, head, start, core.cpsr, none, clock.now);
        // The flags must end as they began, because they are part of the state the next round
        // starts from and have no step of their own.
        if (!first.run() || first.cpsr() != core.cpsr) return std::nullopt;
        LoopSkip skip;
        std::array<Affine, 16> moving = start;
        Cells movingCells;
        // R15 is left out: the round ends at the head by construction. Steps are differences
        // modulo 2^32, so 10 going to 9 gives 0xFFFFFFFF.
        for (int i = 0; i < 15; ++i) {
            skip.registerStep[i] = first.registers()[i].base - core.r[i];
            moving[i].step = skip.registerStep[i];
        }
        for (const Cell& cell : first.stores()) {
            std::uint32_t old = 0;
            // The bus still holds the value from before the round, as the interpreted stores never
            // reached it.
            if (!bus_.readMemory(cell.address, &old, cell.size)) return std::nullopt;
            // Storing back the value already there changes nothing, so the cell is not counted as
            // moving, whatever its size.
            if (cell.value.base == old) continue;
            if (cell.size != 4) return std::nullopt;
            if (!skip.memorySteps.push_back({cell.address, cell.value.base - old}) ||
                !movingCells.push_back({cell.address, 4, {old, cell.value.base - old}}))
                return std::nullopt;
        }
        std::uint64_t bound = first.flagBound();
        Picos stable = first.stableUntil();
        if (!skip.waiting()) {
            // Then the same iteration with every changing value moving by its
            // step: each must come out one step on, and the tests it passes
            // must keep their outcome.
            Iteration general(bus_, head, moving, core.cpsr, movingCells, clock.now);
            if (!general.run() || general.cpsr() != core.cpsr) return std::nullopt;
            // One round alone cannot tell a constant step from other growth. ADD r0, r0, r0 takes
            // 3 to 6, a step of 3, but the second run yields base 6 with step 6, and the mismatch
            // refuses the loop.
            for (int i = 0; i < 15; ++i)
                if (!(general.registers()[i] == Affine{core.r[i] + moving[i].step, moving[i].step})) return std::nullopt;
            for (const Cell& cell : general.stores()) {
                const auto m = std::find_if(movingCells.begin(), movingCells.end(),
                                            [&](const Cell& c) { return c.address == cell.address; });
                // A cell found unchanged by the first run must come out with step 0, or later
                // rounds would store something else there.
                const Affine expected = m != movingCells.end() ? Affine{m->value.base + m->value.step, m->value.step}
                                                               : Affine{cell.value.base, 0};
                if (!(cell.value == expected)) return std::nullopt;
            }
            if (general.stores().size() != first.stores().size()) return std::nullopt;
            // The first run had no moving values and so no real flag bound; only this one limits
            // the count.
            bound = general.flagBound();
            stable = std::min(stable, general.stableUntil());
        }
        skip.blocks = first.blocks();
        skip.instructionsPerIteration = first.instructions();

        // As many whole iterations as end before the first thing that could
        // see or change the loop: k with now + floor((k * c + f) / 2^32) < limit.
        doubt = false;
        // A loop with moving values is not kept, since its registers or memory differ at the next
        // look. An incomplete list cannot be rechecked in full, so it is not kept either.
        if (skip.waiting() && first.grounds().complete) {
            remembered_ = first.grounds();
            remembered_->core = core;
            rememberedSkip_ = skip;
        }
        std::uint64_t k = iterationsBefore(clock, std::min(limit, stable), skip.instructionsPerIteration);
        // Iterations 0 .. k-1 must all take the path of iteration 0.
        k = std::min(k, bound + 1);
        // Too little time left is no fault of the loop: doubt is already false here, so judged
        // does not lengthen its wait.
        if (k < 2) return std::nullopt;
        skip.iterations = k;
        return skip;
    }();
    judged(!doubt);
    return verdict;
}

}  // namespace vuzo
