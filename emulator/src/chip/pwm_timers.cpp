/*
 * Emulates six down counters by arithmetic instead of ticking: a read works the count out from
 * elapsed time, and one scheduled event per timer marks its next arrival at 0 and pulses its
 * interrupt. Register accesses go through decode(), which turns an offset into a register kind and
 * a timer number. A write that affects counting is bracketed by freeze() and thaw(), in that
 * order, because the cycles already elapsed must be converted under the old settings before new
 * ones apply. The timers share the configuration registers and one time origin, epoch_, to which
 * each running timer's tickBase is relative.
 */
#include "chip/pwm_timers.h"

#include <string>

#include "chip/interrupt_source.h"
#include "core/diagnostics.h"

namespace vuzo {

namespace {

constexpr std::uint32_t TCFG0 = 0x00;
constexpr std::uint32_t TCFG1 = 0x04;
constexpr std::uint32_t TCON = 0x08;
// Timers 0..4: TCNTBn, TCMPBn, TCNTOn from 0x0C, 12 bytes per timer.
constexpr std::uint32_t kTimerBlock = 0x0C;
constexpr std::uint32_t kTimerStride = 12;
constexpr std::uint32_t TCNTB5 = 0x48;
constexpr std::uint32_t TCNTO5 = 0x4C;

constexpr std::uint32_t kTconMask = 0x07FFFF1F;   // bits 7..5 and 31..27 reserved
constexpr std::uint32_t kTcfg1Mask = 0x0FFFFFFF;  // six dividers, DMA selection
constexpr std::uint32_t kBufferMask = 0xFFFF;

// Position of each timer's start bit in TCON; manual update is the next bit.
// Auto-reload is 3 above start for timers 0..4 (the inverter sits between)
// and 2 above for timer 5, which has no output.
constexpr std::array<unsigned, PwmTimers::kTimerCount> kTconShift{0, 8, 12, 16, 20, 24};

constexpr std::array<IrqSource, PwmTimers::kTimerCount> kIrqSource{
    IrqSource::TIMER0, IrqSource::TIMER1, IrqSource::TIMER2,
    IrqSource::TIMER3, IrqSource::TIMER4, IrqSource::TIMER5};

constexpr std::uint32_t startBit(unsigned n) { return 1u << kTconShift[n]; }
constexpr std::uint32_t manualUpdateBit(unsigned n) { return 2u << kTconShift[n]; }
// For timer 4 this gives 8 << 20, bit 23; for timer 5 it gives 4 << 24, bit 26.
constexpr std::uint32_t autoReloadBit(unsigned n) { return (n == 5 ? 4u : 8u) << kTconShift[n]; }

// Timers 0,1 share prescaler 0, timers 2,3 prescaler 1, timers 4,5 prescaler 2.
constexpr unsigned prescalerOf(std::uint32_t tcfg0, unsigned n) { return (tcfg0 >> (8 * (n / 2))) & 0xFFu; }
// Four bits per timer: a TCFG1 of 0x0320 gives field 2 to timer 1 and field 3 to timer 2.
constexpr unsigned dividerFieldOf(std::uint32_t tcfg1, unsigned n) { return (tcfg1 >> (4 * n)) & 0xFu; }
constexpr bool selectsSlowestInput(unsigned field) { return (field & 0x4u) != 0; }  // 01xx

enum class Register { Tcfg0, Tcfg1, Tcon, Tcntb, Tcmpb, Tcnto, None };

struct Decoded {
    Register reg;
    unsigned timer;
};

// The irregular registers are matched first, so that the rest can be computed from the stride.
// Offset 0x24 lies 24 bytes into the block: 24 / 12 is timer 2 and the remainder 0 selects its
// count buffer. Unaligned offsets and those outside the map give None, which read() and write()
// turn into a refusal.
Decoded decode(std::uint32_t offset) {
    switch (offset) {
        case TCFG0: return {Register::Tcfg0, 0};
        case TCFG1: return {Register::Tcfg1, 0};
        case TCON: return {Register::Tcon, 0};
        case TCNTB5: return {Register::Tcntb, 5};
        case TCNTO5: return {Register::Tcnto, 5};
        default: break;
    }
    if (offset < kTimerBlock || offset >= TCNTB5 || offset % 4 != 0) return {Register::None, 0};
    const unsigned timer = (offset - kTimerBlock) / kTimerStride;
    switch ((offset - kTimerBlock) % kTimerStride) {
        case 0: return {Register::Tcntb, timer};
        case 4: return {Register::Tcmpb, timer};
        default: return {Register::Tcnto, timer};
    }
}

constexpr std::array<std::string_view, PwmTimers::kTimerCount> kTcntbNames{
    "TCNTB0", "TCNTB1", "TCNTB2", "TCNTB3", "TCNTB4", "TCNTB5"};
constexpr std::array<std::string_view, PwmTimers::kTimerCount> kTcmpbNames{
    "TCMPB0", "TCMPB1", "TCMPB2", "TCMPB3", "TCMPB4", ""};
constexpr std::array<std::string_view, PwmTimers::kTimerCount> kTcntoNames{
    "TCNTO0", "TCNTO1", "TCNTO2", "TCNTO3", "TCNTO4", "TCNTO5"};

}  // namespace

PwmTimers::PwmTimers(DeviceContext& context) : context_(context) {
    // The events must exist before reset() runs, since it cancels each of them. The callbacks
    // capture this, so the object has to stay at its address while they can fire.
    for (unsigned n = 0; n < kTimerCount; ++n) {
        reachesZero_[n] = std::make_unique<Event>(
            "timer" + std::to_string(n) + " reaches zero", [this, n] { onReachesZero(n); });
    }
    context_.clocks.addListener(*this);
    reset();
}

// The pointers are borrowed: reachesZero_ keeps ownership, and index n is timer n.
std::array<Event*, PwmTimers::kTimerCount> PwmTimers::savedEvents() {
    std::array<Event*, kTimerCount> events{};
    for (unsigned n = 0; n < kTimerCount; ++n) events[n] = reachesZero_[n].get();
    return events;
}

void PwmTimers::reset() {
    tcfg0_ = 0;
    tcfg1_ = 0;
    tcon_ = 0;
    for (const auto& event : reachesZero_) context_.scheduler.cancel(*event);
    for (Timer& t : timers_) {
        t.countBuffer = 0;
        t.compareBuffer = 0;
        t.count = 0;
        t.tickBase = 0;
        t.phase = 0;
    }
    epoch_ = context_.scheduler.now();
}

std::string_view PwmTimers::registerName(std::uint32_t offset) const {
    const Decoded d = decode(offset);
    switch (d.reg) {
        case Register::Tcfg0: return "TCFG0";
        case Register::Tcfg1: return "TCFG1";
        case Register::Tcon: return "TCON";
        case Register::Tcntb: return kTcntbNames[d.timer];
        case Register::Tcmpb: return kTcmpbNames[d.timer];
        case Register::Tcnto: return kTcntoNames[d.timer];
        case Register::None: break;
    }
    return {};
}

// False means that the access is not accepted, and value is then left untouched. A read changes no
// timer state; even the count is computed without moving the timer's anchor.
bool PwmTimers::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4) return false;
    const Decoded d = decode(offset);
    switch (d.reg) {
        case Register::Tcfg0: value = tcfg0_; return true;
        case Register::Tcfg1: value = tcfg1_; return true;
        case Register::Tcon: value = tcon_; return true;
        case Register::Tcntb: value = timers_[d.timer].countBuffer; return true;
        case Register::Tcmpb: value = timers_[d.timer].compareBuffer; return true;
        case Register::Tcnto: value = currentCount(d.timer); return true;
        case Register::None: break;
    }
    return false;
}

// Gives the time at which a read of this register would next return something else, provided no
// write or clock change comes first. Only the count of a running timer changes by itself, so the
// other valid registers give kNever.
Picos PwmTimers::stableUntil(std::uint32_t offset, unsigned size) const {
    const Decoded d = decode(offset);
    if (size != 4 || d.reg == Register::None) return 0;  // reported
    if (d.reg != Register::Tcnto || !counting(d.timer)) return kNever;
    const unsigned n = d.timer;
    const Timer& t = timers_[n];
    const std::uint64_t period = periodCycles(n);
    const auto steps = static_cast<std::uint64_t>(cyclesNow() - t.tickBase) / period;
    // At 0 without a reload, or reloading 0, the steps leave the count where it is.
    if (countAfter(n, steps) == 0 && (!autoReload(n) || t.countBuffer == 0)) return kNever;
    // With a period of 32 cycles, tickBase 0 and 100 cycles elapsed, 3 steps are done and the next
    // falls on cycle 128.
    const auto nextStep = static_cast<std::uint64_t>(t.tickBase + static_cast<std::int64_t>((steps + 1) * period));
    return epoch_ + cyclesToPicos(nextStep, context_.clocks.mclkHz());
}

bool PwmTimers::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4) return false;
    const Decoded d = decode(offset);
    switch (d.reg) {
        case Register::Tcfg0: writeTcfg0(value); return true;
        case Register::Tcfg1: writeTcfg1(value); return true;
        case Register::Tcon: writeTcon(value); return true;
        case Register::Tcntb:
            // The reload value of a running auto-reload timer: count up to now first.
            freeze();
            timers_[d.timer].countBuffer = static_cast<std::uint16_t>(value & kBufferMask);
            thaw();
            return true;
        case Register::Tcmpb:
            timers_[d.timer].compareBuffer = static_cast<std::uint16_t>(value & kBufferMask);
            return true;
        case Register::Tcnto:
            context_.diag.warning("write of " + hex32(value) + " to read-only " +
                                  std::string(kTcntoNames[d.timer]) + " ignored");
            return true;
        case Register::None: break;
    }
    return false;
}

// freeze() has to come before tcon_ changes, because counting() reads the start bits from it: a
// timer being stopped would otherwise lose the steps made since its last anchor. The external
// clock use is sampled before the change for the same reason.
void PwmTimers::writeTcon(std::uint32_t value) {
    const auto externalBefore = externalClockUse();
    freeze();
    const std::uint32_t before = tcon_;
    tcon_ = value & kTconMask;
    for (unsigned n = 0; n < kTimerCount; ++n) {
        Timer& t = timers_[n];
        if (tcon_ & manualUpdateBit(n)) {
            t.count = t.countBuffer;
            t.phase = 0;
        }
        // Only a 0 to 1 change of the start bit drops the phase; rewriting TCON with the bit still
        // set leaves a running timer's rhythm undisturbed.
        if ((tcon_ & startBit(n)) && !(before & startBit(n))) t.phase = 0;
    }
    thaw();
    checkExternalClocks(externalBefore);
}

void PwmTimers::writeTcfg0(std::uint32_t value) {
    freeze();
    for (unsigned n = 0; n < kTimerCount; ++n) {
        // The comparison needs the old tcfg0_, so it comes before the assignment. Timers whose
        // prescaler is unchanged keep their phase, even when another byte of the register differs.
        if (prescalerOf(value, n) != prescalerOf(tcfg0_, n)) timers_[n].phase = 0;
    }
    tcfg0_ = value;
    thaw();
}

void PwmTimers::writeTcfg1(std::uint32_t value) {
    const auto externalBefore = externalClockUse();
    // Masked before the comparison and the store, so reserved bits neither affect the dividers nor
    // read back.
    value &= kTcfg1Mask;
    freeze();
    for (unsigned n = 0; n < kTimerCount; ++n) {
        if (dividerFieldOf(value, n) != dividerFieldOf(tcfg1_, n)) timers_[n].phase = 0;
    }
    tcfg1_ = value;
    thaw();
    checkExternalClocks(externalBefore);
}

std::array<bool, PwmTimers::kTimerCount> PwmTimers::externalClockUse() const {
    std::array<bool, kTimerCount> use{};
    for (unsigned n = 0; n < kTimerCount; ++n) use[n] = started(n) && usesExternalClock(n);
    return use;
}

// Compares with the use sampled before a register write, so a timer is reported once on entering
// this state and not again on each later write. Either setting the start bit or changing the
// divider of a started timer can lead into it.
void PwmTimers::checkExternalClocks(const std::array<bool, kTimerCount>& before) {
    const auto now = externalClockUse();
    for (unsigned n = 0; n < kTimerCount; ++n) {
        if (now[n] && !before[n]) {
            context_.diag.fault("PWM timer " + std::to_string(n) + " started on its external clock input (TCFG1 " +
                                hex32(tcfg1_) + "): not modelled, the timer does not count");
        }
    }
}

// Must run while the old clock settings are still in force, since cyclesNow() converts elapsed
// time with the current MCLK rate.
void PwmTimers::clockWillChange() { freeze(); }

void PwmTimers::clockChanged() {
    // Cycles counted at the old rate cannot be mixed with the new one, so the count restarts from
    // 0 here; freeze() has already saved all that is needed in count and phase.
    epoch_ = context_.scheduler.now();
    thaw();
}

bool PwmTimers::started(unsigned n) const { return (tcon_ & startBit(n)) != 0; }

bool PwmTimers::autoReload(unsigned n) const { return (tcon_ & autoReloadBit(n)) != 0; }

bool PwmTimers::usesExternalClock(unsigned n) const {
    return n >= 4 && selectsSlowestInput(dividerFieldOf(tcfg1_, n));
}

// The test for a zero MCLK keeps cycle and time conversions for running timers away from a rate of
// 0.
bool PwmTimers::counting(unsigned n) const {
    return started(n) && !usesExternalClock(n) && context_.clocks.enabled(ClockGate::PwmTimer) &&
           context_.clocks.mclkHz() != 0;
}

// Fields 0 to 3 divide by 2, 4, 8 and 16. Prescaler 255 with field 3 gives 256 * 16 = 4096 cycles.
// The result is at least 2, so callers can divide by it.
std::uint64_t PwmTimers::periodCycles(unsigned n) const {
    const unsigned field = dividerFieldOf(tcfg1_, n);
    const std::uint64_t divider = selectsSlowestInput(field) ? 32 : 2u << (field & 0x3u);
    return (prescalerOf(tcfg0_, n) + 1u) * divider;
}

std::int64_t PwmTimers::cyclesNow() const {
    return static_cast<std::int64_t>(cyclesIn(context_.scheduler.now() - epoch_, context_.clocks.mclkHz()));
}

// With count 2, TCNTBn 3 and auto-reload, steps 0 to 6 give 2, 1, 0, 3, 2, 1, 0. For step 3 the
// cycle is 4 and (3 - 2) % 4 is 1, hence 4 - 1 = 3.
std::uint16_t PwmTimers::countAfter(unsigned n, std::uint64_t steps) const {
    const Timer& t = timers_[n];
    if (steps <= t.count) return static_cast<std::uint16_t>(t.count - steps);
    if (!autoReload(n)) return 0;
    // Past zero: each cycle is one period at 0 followed by TCNTBn .. 1.
    const std::uint64_t cycle = std::uint64_t{t.countBuffer} + 1;
    const std::uint64_t intoCycle = (steps - t.count) % cycle;
    return intoCycle == 0 ? 0 : static_cast<std::uint16_t>(cycle - intoCycle);
}

std::uint16_t PwmTimers::currentCount(unsigned n) const {
    if (!counting(n)) return timers_[n].count;
    const auto steps = static_cast<std::uint64_t>(cyclesNow() - timers_[n].tickBase) / periodCycles(n);
    return countAfter(n, steps);
}

// Moves the anchor by whole periods only, so the started period is not lost. With period 32,
// tickBase 0 and 100 cycles elapsed, the count advances 3 steps and tickBase becomes 96.
void PwmTimers::catchUp(unsigned n) {
    Timer& t = timers_[n];
    const std::uint64_t period = periodCycles(n);
    const auto steps = static_cast<std::uint64_t>(cyclesNow() - t.tickBase) / period;
    if (steps == 0) return;
    t.count = countAfter(n, steps);
    t.tickBase += static_cast<std::int64_t>(steps * period);
}

void PwmTimers::freeze() {
    anyCounting_ = false;
    for (unsigned n = 0; n < kTimerCount; ++n) {
        Timer& t = timers_[n];
        // Cancelled for stopped timers too, so no event planned under the old settings outlives
        // the freeze.
        context_.scheduler.cancel(*reachesZero_[n]);
        if (!counting(n)) continue;
        anyCounting_ = true;
        catchUp(n);
        t.phase = static_cast<std::uint64_t>(cyclesNow() - t.tickBase);
    }
}

void PwmTimers::thaw() {
    // With nothing anchored to the cycle count its origin is free to move;
    // this also keeps it behind now() across a reset of the scheduler.
    if (!anyCounting_) epoch_ = context_.scheduler.now();
    for (unsigned n = 0; n < kTimerCount; ++n) {
        Timer& t = timers_[n];
        if (!counting(n)) continue;
        if (t.phase >= periodCycles(n)) t.phase = 0;  // the period shrank under a frozen timer
        // Puts the start of the period back in the past by the saved phase. After a clock change
        // cyclesNow() is 0, so a phase of 4 gives tickBase -4, which is why it is signed; with
        // period 32 the next step falls on cycle 28.
        t.tickBase = cyclesNow() - static_cast<std::int64_t>(t.phase);
        planZero(n);
    }
}

void PwmTimers::planZero(unsigned n) {
    Timer& t = timers_[n];
    context_.scheduler.cancel(*reachesZero_[n]);
    if (!counting(n)) return;
    std::uint64_t steps = 0;
    if (t.count > 0) {
        steps = t.count;
    } else if (autoReload(n)) {
        // One step loads the buffer and countBuffer more bring it down to 0: a buffer of 3 gives
        // 3, 2, 1, 0, four steps. A buffer of 0 gives an interrupt every period.
        steps = std::uint64_t{t.countBuffer} + 1;
    } else {
        return;  // stopped at 0: nothing more happens until it is reloaded
    }
    const auto cycle = static_cast<std::uint64_t>(t.tickBase + static_cast<std::int64_t>(steps * periodCycles(n)));
    context_.scheduler.schedule(*reachesZero_[n], epoch_ + cyclesToPicos(cycle, context_.clocks.mclkHz()));
}

// catchUp() comes first so that planZero() sees the count at 0 and plans a full reload cycle. This
// needs the planned time to convert back, through cyclesIn(), to at least the planned cycle.
void PwmTimers::onReachesZero(unsigned n) {
    catchUp(n);
    context_.irq.pulse(kIrqSource[n]);
    planZero(n);
}

}  // namespace vuzo
