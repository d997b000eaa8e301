/*
 * Latches interrupt requests and reduces them to three cached outputs for the core: the IRQ line,
 * the FIQ line and the wake request. Requests arrive through pulse and setLevel, register writes
 * decide which may pass, and an acknowledge puts the winner into service; updateLines follows each
 * such change, since the outputs are plain copies that go stale otherwise. Winners come from
 * walking one flat priority list, which has to be rebuilt after a priority register changes and
 * before the lines are computed. An acknowledge leaves the pending bit set; the later write to
 * I_ISPC or F_ISPC drops it together with the in-service bit.
 */
#include "chip/interrupt_controller.h"

#include <string>

#include "core/diagnostics.h"

namespace vuzo {

namespace {

constexpr std::uint32_t kIntconBits = 0x7;
constexpr std::uint32_t kIPmstBits = 0x1FFF;
constexpr std::uint32_t kIPmstFixedBits = 0x1F00;  // M and FxSA..FxSD: 1 = fixed priority

struct SlaveGroup {
    std::array<IrqSource, 4> programmable;  // in the order of their I_PSLV fields, bits 7..6 first
    std::array<IrqSource, 2> fixed;         // below the four, in this order
};

// mGA..mGD, in the order of their I_PSLV bytes (31..24 first) and I_PMST fields (7..6 first).
constexpr std::array<SlaveGroup, 4> kSlaveGroups{{
    {{IrqSource::EINT0, IrqSource::EINT1, IrqSource::EINT2, IrqSource::EINT3}, {IrqSource::EINT4567, IrqSource::TICK}},
    {{IrqSource::ZDMA0, IrqSource::ZDMA1, IrqSource::BDMA0, IrqSource::BDMA1}, {IrqSource::WDT, IrqSource::UERR01}},
    {{IrqSource::TIMER0, IrqSource::TIMER1, IrqSource::TIMER2, IrqSource::TIMER3}, {IrqSource::TIMER4, IrqSource::TIMER5}},
    {{IrqSource::URXD0, IrqSource::URXD1, IrqSource::IIC, IrqSource::SIO}, {IrqSource::UTXD0, IrqSource::UTXD1}},
}};
// mGKA and mGKB: below every group.
constexpr std::array<IrqSource, 2> kMasterOnly{IrqSource::RTC, IrqSource::ADC};

// Positions 0..3 sorted by the 2-bit rank each holds in `fields` (position 0 in
// bits 7..6); equal ranks keep their position order.
std::array<unsigned, 4> orderByRank(std::uint32_t fields) {
    // Each position holds exactly one rank of 0..3, so each is appended once and all four entries
    // are filled even with ties. 0x1B (00 01 10 11) gives 0,1,2,3 and 0xE4 (11 10 01 00) gives
    // 3,2,1,0. Bits above 7 are ignored, so callers may pass a shifted register without masking
    // it.
    std::array<unsigned, 4> order{};
    unsigned next = 0;
    for (unsigned rank = 0; rank < 4; ++rank)
        for (unsigned pos = 0; pos < 4; ++pos)
            if (((fields >> (6 - 2 * pos)) & 3u) == rank) order[next++] = pos;
    return order;
}

// Collects one bit per rank found; only four different ranks reach 0xF. 0x1A (00 01 10 10) repeats
// rank 2 and stops at 0x7.
bool isPermutation(std::uint32_t fields) {
    unsigned seen = 0;
    for (unsigned pos = 0; pos < 4; ++pos) seen |= 1u << ((fields >> (6 - 2 * pos)) & 3u);
    return seen == 0xF;
}

bool wordAccess(unsigned size) { return size == 4; }

}  // namespace

InterruptController::InterruptController(Scheduler& scheduler, Diagnostics& diag)
    : scheduler_(scheduler), diag_(diag) {
    reset();
}

// Forgets held levels too, so a device still asserting one has to call setLevel again.
// rotationWarned_ is kept: a reset does not rearm that warning.
void InterruptController::reset() {
    intcon_ = 0x7;
    intpnd_ = 0;
    intmod_ = 0;
    intmsk_ = 0x07FFFFFF;
    iPslv_ = 0x1B1B1B1B;
    iPmst_ = 0x1F1B;
    iIspr_ = 0;
    fIspr_ = 0;
    assertedLevels_ = 0;
    priorityChanged();
    updateLines();
}

std::string_view InterruptController::registerName(std::uint32_t offset) const {
    switch (offset) {
        case INTCON: return "INTCON";
        case INTPND: return "INTPND";
        case INTMOD: return "INTMOD";
        case INTMSK: return "INTMSK";
        case I_PSLV: return "I_PSLV";
        case I_PMST: return "I_PMST";
        case I_CSLV: return "I_CSLV";
        case I_CMST: return "I_CMST";
        case I_ISPR: return "I_ISPR";
        case I_ISPC: return "I_ISPC";
        case F_ISPR: return "F_ISPR";
        case F_ISPC: return "F_ISPC";
        default: return {};
    }
}

bool InterruptController::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (!wordAccess(size)) return false;
    switch (offset) {
        case INTCON: value = intcon_; return true;
        case INTPND: value = intpnd_; return true;
        case INTMOD: value = intmod_; return true;
        case INTMSK: value = intmsk_; return true;
        case I_PSLV: value = iPslv_; return true;
        case I_PMST: value = iPmst_; return true;
        // Fixed priority only: the current priorities are the programmed ones.
        case I_CSLV: value = iPslv_; return true;
        case I_CMST: value = iPmst_ & 0xFF; return true;
        case I_ISPR: value = iIspr_; return true;
        case F_ISPR: value = fIspr_; return true;
        case I_ISPC:
        case F_ISPC:
            diag_.warning("read of write-only " + std::string(registerName(offset)));
            value = 0;
            return true;
        default: return false;
    }
}

Picos InterruptController::stableUntil(std::uint32_t offset, unsigned size) const {
    if (!wordAccess(size) || offset == I_ISPC || offset == F_ISPC) return 0;  // those warn on a read
    // registerName doubles as the list of known offsets here: one without a name gets 0, never a
    // lasting value.
    return registerName(offset).empty() ? 0 : kNever;
}

bool InterruptController::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (!wordAccess(size)) return false;
    switch (offset) {
        case INTCON: intcon_ = value & kIntconBits; break;
        case INTMOD: intmod_ = value & kSourceBits; break;
        case INTMSK: intmsk_ = value; break;  // bits 31..27 kept as written, see the file comment
        case I_PSLV:
            iPslv_ = value;
            priorityChanged();
            break;
        case I_PMST:
            iPmst_ = value & kIPmstBits;
            priorityChanged();
            break;
        // Routing is judged by INTMOD as it stands at this write, so a source should be cleared
        // before it is rerouted: once moved to FIQ, its bit in iIspr_ is out of reach of I_ISPC.
        case I_ISPC: clearServiced(value & kSourceBits & ~intmod_, iIspr_); break;
        case F_ISPC: clearServiced(value & kSourceBits & intmod_, fIspr_); break;
        case INTPND:
        case I_CSLV:
        case I_CMST:
        case I_ISPR:
        case F_ISPR:
            diag_.warning("write of " + hex32(value) + " to read-only " + std::string(registerName(offset)) + " ignored");
            // Nothing has changed, so the lines need no update.
            return true;
        default: return false;
    }
    updateLines();
    return true;
}

// The held levels are put back last, after the clear, or a device still asserting would lose its
// request. An edge source has no bit in assertedLevels_ and stays clear.
void InterruptController::clearServiced(std::uint32_t bits, std::uint32_t& inService) {
    intpnd_ &= ~bits;
    inService &= ~bits;
    intpnd_ |= assertedLevels_ & bits;  // a level still held asks again at once
}

// Pulses do not add up: a second one before the clear finds the bit already set, even while the
// handler runs, and the two count as one request.
void InterruptController::pulse(IrqSource source) {
    intpnd_ |= bitOf(source);
    updateLines();
}

void InterruptController::setLevel(IrqSource source, bool asserted) {
    if (asserted) {
        assertedLevels_ |= bitOf(source);
        intpnd_ |= bitOf(source);
    } else {
        assertedLevels_ &= ~bitOf(source);
    }
    updateLines();
}

void InterruptController::priorityChanged() {
    warnOfPriorities();
    rebuildPriorityOrder();
}

void InterruptController::warnOfPriorities() {
    if ((iPmst_ & kIPmstFixedBits) != kIPmstFixedBits && !rotationWarned_) {
        rotationWarned_ = true;
        diag_.warning("I_PMST " + hex32(iPmst_) + " selects rotating interrupt priority, not modelled: fixed priority used");
    }
    // The shift brings the group's byte to bits 7..0: 24 for mGA, 0 for mGD.
    for (unsigned g = 0; g < 4; ++g)
        if (!isPermutation(iPslv_ >> (24 - 8 * g)))
            diag_.warning("I_PSLV " + hex32(iPslv_) + " gives two sources of one group the same priority");
    if (!isPermutation(iPmst_)) diag_.warning("I_PMST " + hex32(iPmst_) + " gives two groups the same priority");
}

// Four groups of six plus the two master-only sources fill all 26 entries. With 0x4B (01 00 10 11)
// in the low byte of I_PMST, mGB has rank 0 and its sources precede those of mGA.
void InterruptController::rebuildPriorityOrder() {
    unsigned next = 0;
    for (unsigned g : orderByRank(iPmst_)) {
        const SlaveGroup& group = kSlaveGroups[g];
        for (unsigned pos : orderByRank(iPslv_ >> (24 - 8 * g))) priorityOrder_[next++] = group.programmable[pos];
        for (IrqSource s : group.fixed) priorityOrder_[next++] = s;
    }
    for (IrqSource s : kMasterOnly) priorityOrder_[next++] = s;
}

std::optional<IrqSource> InterruptController::highestOutranking(std::uint32_t requests, std::uint32_t inService) const {
    for (IrqSource s : priorityOrder_) {
        // Must be tested before the request: a source in service is usually still pending and
        // would otherwise win again. In the reset order, with TIMER0 in service, ZDMA0 still gets
        // through but TIMER1 waits.
        if (inService & bitOf(s)) return std::nullopt;  // everything from here on ranks below it
        if (requests & bitOf(s)) return s;
    }
    return std::nullopt;
}

// Only iIspr_ can block here, so a FIQ in service does not hold back an IRQ.
std::optional<IrqSource> InterruptController::irqWinner() const {
    if ((intmsk_ & kBitGlobal) || (intcon_ & kIntconI)) return std::nullopt;
    return highestOutranking(intpnd_ & ~intmsk_ & ~intmod_ & kSourceBits, iIspr_);
}

std::optional<IrqSource> InterruptController::fiqWinner() const {
    if ((intmsk_ & kBitGlobal) || (intcon_ & kIntconF)) return std::nullopt;
    return highestOutranking(intpnd_ & ~intmsk_ & intmod_ & kSourceBits, fIspr_);
}

void InterruptController::updateLines() {
    irqLine_ = irqWinner().has_value();
    fiqLine_ = fiqWinner().has_value();
    // In-service bits are not considered, so a source being serviced keeps this true until its
    // pending bit is cleared, although its line is already down.
    wakeRequest_ = !(intmsk_ & kBitGlobal) && (intpnd_ & ~intmsk_ & kSourceBits) != 0;
}

InterruptController::IrqAck InterruptController::acknowledgeIrq() {
    const bool vectored = !(intcon_ & kIntconV);
    const std::optional<IrqSource> source = irqWinner();
    if (!source) {
        diag_.fault("IRQ acknowledged while the interrupt controller requests none");
        // No source enters service on this path; ADC merely fills the return value.
        return {vectored, IrqSource::ADC};
    }
    iIspr_ |= bitOf(*source);
    // The winner was the first requester in the order, so the line drops here and rises again only
    // for a higher source or after a change to the registers.
    updateLines();
    return {vectored, *source};
}

IrqSource InterruptController::acknowledgeFiq() {
    const std::optional<IrqSource> source = fiqWinner();
    if (!source) {
        diag_.fault("FIQ acknowledged while the interrupt controller requests none");
        return IrqSource::ADC;
    }
    fIspr_ |= bitOf(*source);
    updateLines();
    return *source;
}

// Leaves out pending and in-service bits, so the answer does not change as requests come and go,
// only when INTCON, INTMSK or INTMOD does.
bool InterruptController::irqCouldReachCore() const {
    if ((intcon_ & kIntconI) != 0 || (intmsk_ & kBitGlobal) != 0) return false;
    return (~intmsk_ & ~intmod_ & kSourceBits) != 0;
}

bool InterruptController::fiqCouldReachCore() const {
    if ((intcon_ & kIntconF) != 0 || (intmsk_ & kBitGlobal) != 0) return false;
    return (~intmsk_ & intmod_ & kSourceBits) != 0;
}

}  // namespace vuzo
