/*
 * Keeps the clock registers and derives MCLK from them. Writes of PLLCON, CLKCON and CLKSLOW, and
 * reset, go through apply(), which works out the new frequency and tells the listeners before and
 * after a change that concerns them. The stall and idle callbacks run only after apply() has
 * returned, so they see the new settings. LOCKTIME is merely stored until a PLLCON write uses it.
 */
#include "chip/clock_power.h"

#include <string>

#include "core/diagnostics.h"

namespace vuzo {

namespace {

// PLLCON: MDIV [19:12], PDIV [9:4], SDIV [1:0].
constexpr std::uint32_t kPllconBits = 0x000FF3F3;
// CLKCON: the block gates [14:3], IDLE [2]; SL_IDLE [1] and STOP [0] are refused.
constexpr std::uint32_t kClkconBits = 0x7FFC;
constexpr std::uint32_t kGateBits = 0x7FF8;
constexpr std::uint32_t kIdleBit = 1u << 2;
constexpr std::uint32_t kSlIdleBit = 1u << 1;
constexpr std::uint32_t kStopBit = 1u << 0;
// CLKSLOW: PLL_OFF [5], SLOW_BIT [4], SLOW_VAL [3:0].
constexpr std::uint32_t kClkslowBits = 0x3F;
constexpr std::uint32_t kPllOff = 1u << 5;
constexpr std::uint32_t kSlowBit = 1u << 4;
constexpr std::uint32_t kLocktimeBits = 0xFFF;


}  // namespace

ClockPower::ClockPower(Scheduler& scheduler, Diagnostics& diag) : scheduler_(scheduler), diag_(diag) { reset(); }

void ClockPower::reset() {
    locktime_ = 0xFFF;
    // PLLCON 0x38080 has MDIV 56, PDIV 8 and SDIV 0, so MCLK is 64/10 of the input clock. The
    // divider 9 in CLKSLOW has no effect until the slow bit is set.
    apply(0x38080, 0x7FF8, 0x9);  // 51.2 MHz from the PLL, every block clocked, slow mode off
}

std::string_view ClockPower::registerName(std::uint32_t offset) const {
    switch (offset) {
        case PLLCON: return "PLLCON";
        case CLKCON: return "CLKCON";
        case CLKSLOW: return "CLKSLOW";
        case LOCKTIME: return "LOCKTIME";
        default: return {};
    }
}

bool ClockPower::enabled(ClockGate gate) const { return (clkcon_ >> static_cast<unsigned>(gate)) & 1u; }

// Only the pointer is kept and nothing here removes it, so a listener must outlive the last clock
// change. One added twice is called twice.
void ClockPower::addListener(ClockListener& listener) { listeners_.push_back(&listener); }

std::uint32_t ClockPower::mclkFor(std::uint32_t pllcon, std::uint32_t clkslow) const {
    if (clkslow & kSlowBit) {
        const std::uint32_t slowVal = clkslow & 0xF;
        // A divider of 0 passes the input clock on undivided, which also avoids dividing by zero;
        // 9 divides it by 18.
        return slowVal == 0 ? kClkinHz : kClkinHz / (2 * slowVal);
    }
    const std::uint64_t m = ((pllcon >> 12) & 0xFF) + 8;
    const std::uint64_t p = ((pllcon >> 4) & 0x3F) + 2;
    const unsigned s = pllcon & 0x3;
    return static_cast<std::uint32_t>(m * kClkinHz / (p << s));
}

void ClockPower::apply(std::uint32_t pllcon, std::uint32_t clkcon, std::uint32_t clkslow) {
    const std::uint32_t newHz = mclkFor(pllcon, clkslow);
    // Setting or clearing IDLE alone is not a visible change, nor is a rewrite that gives the same
    // MCLK and gates, such as a new PLLCON in slow mode.
    const bool visible = newHz != mclkHz_ || ((clkcon ^ clkcon_) & kGateBits) != 0;
    if (visible)
        for (ClockListener* l : listeners_) l->clockWillChange();
    // The fields change only between the two rounds of calls: in clockWillChange a listener can
    // still account for elapsed time at the old rate and gates, in clockChanged it finds the new
    // ones.
    pllcon_ = pllcon;
    clkcon_ = clkcon;
    clkslow_ = clkslow;
    if (newHz > ClockPower::kRatedMaxHz && newHz != mclkHz_)
        diag_.warning("MCLK " + std::to_string(newHz) + " Hz is above the chip's rated 66 MHz");
    mclkHz_ = newHz;
    if (visible)
        for (ClockListener* l : listeners_) l->clockChanged();
}

bool ClockPower::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4) return false;
    switch (offset) {
        case PLLCON: value = pllcon_; return true;
        case CLKCON: value = clkcon_; return true;
        case CLKSLOW: value = clkslow_; return true;
        case LOCKTIME: value = locktime_; return true;
        default: return false;
    }
}

Picos ClockPower::stableUntil(std::uint32_t offset, unsigned size) const {
    if (size != 4) return 0;
    // These registers do not change merely because time passes. The 0 covers the accesses that
    // read() refuses.
    return offset == PLLCON || offset == CLKCON || offset == CLKSLOW || offset == LOCKTIME ? kNever : 0;
}

bool ClockPower::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4) return false;
    switch (offset) {
        case PLLCON:
            apply(value & kPllconBits, clkcon_, clkslow_);
            // In slow mode MCLK does not come from the PLL, so there is no lock to wait for.
            // Otherwise the stall is counted in input clock cycles, 4095 of them with LOCKTIME at
            // its reset value, whatever the new MCLK.
            if (!(clkslow_ & kSlowBit) && stall_) stall_(cyclesToPicos(locktime_, kClkinHz));
            return true;
        case CLKCON:
            if (value & kStopBit) diag_.fault("CLKCON STOP mode (bit 0) is not modelled");
            if (value & kSlIdleBit) diag_.fault("CLKCON SL_IDLE mode (bit 1) is not modelled");
            apply(pllcon_, value & kClkconBits, clkslow_);
            if ((value & kIdleBit) && idle_) idle_();
            return true;
        case CLKSLOW:
            value &= kClkslowBits;
            if ((value & kPllOff) && !(value & kSlowBit))
                diag_.fault("CLKSLOW " + hex32(value) + ": PLL_OFF set outside slow mode leaves the CPU without a clock");
            apply(pllcon_, clkcon_, value);
            return true;
        case LOCKTIME: locktime_ = value & kLocktimeBits; return true;
        default: return false;
    }
}

// Bypasses apply() because IDLE affects neither MCLK nor a gate, so no listener has to hear of it.
void ClockPower::wakeFromIdle() { clkcon_ &= ~kIdleBit; }

}  // namespace vuzo
