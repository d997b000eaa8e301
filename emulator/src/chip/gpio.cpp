/*
 * Keeps the pin levels of the I/O ports and turns what happens on port G into interrupt requests.
 * Port register writes, board drives and reset all end in refresh(), which works out the port's
 * levels from latch, mode and board drive and then reports a change to the probe and the
 * listeners. For port G it first calls detectEdges() and then updateEintRequests(), in that order,
 * because the second turns pending bits set by the first into the EINT4567 line. Writes to EXTINT
 * and EXTINTPND move no pin, so they go straight to updateEintRequests().
 */
#include "chip/gpio.h"

#include <string>

#include "chip/clocks.h"
#include "chip/interrupt_source.h"
#include "core/diagnostics.h"
#include "core/instrument_events.h"
#include "core/scheduler.h"

namespace vuzo {

namespace {

// Stands in the pup column of ports A and B. It matches no register offset of this block, so the
// loops in read() and write() pass over it.
constexpr std::uint32_t kNoRegister = 0xFFFFFFFF;

// One row per port, in the order of Gpio::Port: layout() and the register loops index the table by
// the enum's value.
struct PortLayout {
    char letter;
    std::uint32_t pcon, pdat, pup;
    unsigned pins;
    std::uint32_t pconBits;
    std::uint32_t pconReset;
};

// Reset: ports A and B carry address lines and bus signals, port C the upper
// data bus (DATA16..31, field 10); D..G are inputs. Pull-ups on everywhere.
constexpr std::array<PortLayout, 7> kLayout{{
    {'A', Gpio::PCONA, Gpio::PDATA, kNoRegister, 10, 0x3FF, 0x3FF},
    {'B', Gpio::PCONB, Gpio::PDATB, kNoRegister, 11, 0x7FF, 0x7FF},
    {'C', Gpio::PCONC, Gpio::PDATC, Gpio::PUPC, 16, 0xFFFFFFFF, 0xAAAAAAAA},
    {'D', Gpio::PCOND, Gpio::PDATD, Gpio::PUPD, 8, 0xFFFF, 0x0},
    {'E', Gpio::PCONE, Gpio::PDATE, Gpio::PUPE, 9, 0x3FFFF, 0x0},
    {'F', Gpio::PCONF, Gpio::PDATF, Gpio::PUPF, 9, 0x3FFFFF, 0x0},
    {'G', Gpio::PCONG, Gpio::PDATG, Gpio::PUPG, 8, 0xFFFF, 0x0},
}};

// Indexed by offset / 4, so the order has to follow the register offsets: EXTINT at 0x50 is entry
// 20.
constexpr std::array<std::string_view, 22> kRegisterNames{
    "PCONA", "PDATA", "PCONB", "PDATB", "PCONC", "PDATC", "PUPC",  "PCOND",  "PDATD", "PUPD",   "PCONE",
    "PDATE", "PUPE",  "PCONF", "PDATF", "PUPF",  "PCONG", "PDATG", "PUPG",   "SPUCR", "EXTINT", "EXTINTPND",
};

constexpr std::uint32_t kSpucrBits = 0x7;
// Bit 3 of each 4-bit slot is unimplemented and dropped on a write.
constexpr std::uint32_t kExtintBits = 0x77777777;
constexpr std::uint32_t kExtintpndBits = 0xF;
constexpr unsigned kEintFunction = 0x3;  // PCONG field

// Indexed by EINT number. EINT4..7 have no entry, as they share EINT4567 through EXTINTPND.
constexpr std::array<IrqSource, 4> kEintSources{IrqSource::EINT0, IrqSource::EINT1, IrqSource::EINT2, IrqSource::EINT3};

enum : unsigned { kLowLevel = 0, kHighLevel = 1 };

// The lowest mode bit does not matter for edges, so the shift folds 010 and 011 into falling, 100
// and 101 into rising. The level modes give false here and are left to updateEintRequests().
bool triggersOnEdge(unsigned mode, bool rising) {
    switch (mode >> 1) {
        case 1: return !rising;  // 01x falling
        case 2: return rising;   // 10x rising
        case 3: return true;     // 11x both
        default: return false;   // 00x levels
    }
}

const PortLayout& layout(Gpio::Port port) { return kLayout[static_cast<unsigned>(port)]; }

// The widest port has 16 pins (mask 0xFFFF), which keeps the shift within 32 bits.
std::uint32_t pinMask(Gpio::Port port) { return (1u << layout(port).pins) - 1; }

// Port F mixes widths: PF0..PF4 fill bits 0..9 and the 3-bit fields start at bit 10, so PF5 is at
// bits 10..12 and PF8 at 10 + 3 * 3 = 19, bits 19..21.
unsigned fieldOf(Gpio::Port port, std::uint32_t pcon, unsigned pin) {
    switch (port) {
        case Gpio::Port::A:
        case Gpio::Port::B: return (pcon >> pin) & 0x1;
        case Gpio::Port::F: return pin < 5 ? (pcon >> (2 * pin)) & 0x3 : (pcon >> (10 + 3 * (pin - 5))) & 0x7;
        default: return (pcon >> (2 * pin)) & 0x3;
    }
}

// The coding is reversed on the one-bit ports, where 0 is output. The value 1 means output for the
// 2-bit and the 3-bit fields alike.
bool isOutputField(Gpio::Port port, unsigned field) {
    const bool oneBitPort = port == Gpio::Port::A || port == Gpio::Port::B;
    return oneBitPort ? field == 0 : field == 1;
}

}  // namespace

Gpio::Gpio(DeviceContext& context) : context_(context) { reset(); }

unsigned Gpio::pinCount(Port port) { return layout(port).pins; }

// Puts the registers back, lowers the interrupt lines, and recomputes the levels last. A board
// drive survives, so a port can come out of reset with some pins held low.
void Gpio::reset() {
    for (unsigned p = 0; p < ports_.size(); ++p) {
        ports_[p].pcon = kLayout[p].pconReset;
        ports_[p].pdat = 0;
        ports_[p].pup = 0;
        // What the board drives is not the chip's to reset.
    }
    spucr_ = 0x4;
    extint_ = 0;
    extintpnd_ = 0;
    // updateEintRequests() reports differences from eintLevelsHeld_ and eint4567Held_ only, so the
    // lines and these two copies have to be cleared together.
    for (IrqSource s : kEintSources) context_.irq.setLevel(s, false);
    context_.irq.setLevel(IrqSource::EINT4567, false);
    eintLevelsHeld_ = 0;
    eint4567Held_ = false;
    // Needs the new PCON and PDAT values. For port G no pin is in its EINT function any more, so
    // eintPinsSeen_ becomes 0 and no edge is reported.
    for (unsigned p = 0; p < ports_.size(); ++p) refresh(static_cast<Port>(p));
}

std::string_view Gpio::registerName(std::uint32_t offset) const {
    if (offset % 4 != 0 || offset / 4 >= kRegisterNames.size()) return {};
    return kRegisterNames[offset / 4];
}

// Callers go on after the fault with a harmless answer: drive() does nothing, pinFunction() gives
// 0 and pinLevel() gives false.
bool Gpio::validPin(Port port, unsigned pin) const {
    if (pin < layout(port).pins) return true;
    context_.diag.fault(std::string("board wiring names pin P") + layout(port).letter + std::to_string(pin) +
                        ", which the chip does not have");
    return false;
}

unsigned Gpio::pinFunction(Port port, unsigned pin) const {
    return validPin(port, pin) ? fieldOf(port, state(port).pcon, pin) : 0;
}

bool Gpio::pinLevel(Port port, unsigned pin) const {
    return validPin(port, pin) && ((state(port).levels >> pin) & 1u);
}

// Releasing a pin clears its bit in both masks, so drivenHigh has no bit set that driven lacks.
void Gpio::drive(Port port, unsigned pin, std::optional<bool> level) {
    if (!validPin(port, pin)) return;
    PortState& s = state(port);
    const std::uint32_t bit = 1u << pin;
    s.driven = level ? s.driven | bit : s.driven & ~bit;
    s.drivenHigh = level.value_or(false) ? s.drivenHigh | bit : s.drivenHigh & ~bit;
    refresh(port);
}

// The listener is not told the present levels on registration; it has to fetch them with
// pinLevels() if it needs a starting value.
void Gpio::onPinsChanged(Port port, PinsListener listener) {
    listeners_[static_cast<unsigned>(port)].push_back(std::move(listener));
}

std::uint32_t Gpio::outputPins(Port port) const {
    std::uint32_t outputs = 0;
    for (unsigned pin = 0; pin < layout(port).pins; ++pin)
        if (isOutputField(port, fieldOf(port, state(port).pcon, pin))) outputs |= 1u << pin;
    return outputs;
}

std::uint32_t Gpio::eintPins() const {
    std::uint32_t pins = 0;
    for (unsigned pin = 0; pin < 8; ++pin)
        if (fieldOf(Port::G, state(Port::G).pcon, pin) == kEintFunction) pins |= 1u << pin;
    return pins;
}

void Gpio::refresh(Port port) {
    PortState& s = state(port);
    const std::uint32_t outputs = outputPins(port);
    const std::uint32_t undrivenOrHigh = ~s.driven | s.drivenHigh;  // a floating pin reads high
    // Example on port D: pin 0 is an output with latch 0, the board drives pin 1 high and pin 2
    // low. Outputs are 0x01, driven 0x06, drivenHigh 0x02, which gives 0xFA: pins 0 and 2 low, the
    // floating pins high.
    const std::uint32_t levels = ((s.pdat & outputs) | (undrivenOrHigh & ~outputs)) & pinMask(port);
    const std::uint32_t oldLevels = s.levels;
    s.levels = levels;

    // Done before the early return below, because a PCONG write can change which pins are EINTs
    // without moving a level.
    if (port == Port::G) {
        const std::uint32_t eintNow = eintPins();
        // A pin that has just entered or left its EINT function drops out here, so a level change
        // made by the mode switch itself is not taken for an edge.
        const std::uint32_t stayedEint = eintNow & eintPinsSeen_;
        eintPinsSeen_ = eintNow;
        detectEdges(oldLevels, levels, stayedEint);
        updateEintRequests();
    }
    if (levels == oldLevels) return;
    if (context_.probe)
        context_.probe->portLevels(static_cast<unsigned>(port), levels, context_.scheduler.now());
    // By index: a listener may add another.
    auto& listeners = listeners_[static_cast<unsigned>(port)];
    // A listener that drives a pin of the same port re-enters refresh(). The listeners after it
    // then hear of the inner change first and of this one second, so the present level is best
    // taken from pinLevels().
    for (std::size_t i = 0; i < listeners.size(); ++i) listeners[i](oldLevels, levels);
}

// Example: PG5 falls, levels 0xFF to 0xDF, so changed is 0x20. Its mode sits at bits 20..22 of
// EXTINT; if that is 010, EXTINTPND bit 1 is set. The EINT4567 line itself follows in
// updateEintRequests(), which has to be called afterwards.
void Gpio::detectEdges(std::uint32_t oldLevels, std::uint32_t newLevels, std::uint32_t stayedEint) {
    const std::uint32_t changed = (oldLevels ^ newLevels) & stayedEint;
    for (unsigned n = 0; n < 8; ++n) {
        if (!((changed >> n) & 1u)) continue;
        const unsigned mode = (extint_ >> (4 * n)) & 0x7;
        if (!triggersOnEdge(mode, (newLevels >> n) & 1u)) continue;
        if (n < 4)
            context_.irq.pulse(kEintSources[n]);
        else
            extintpnd_ |= 1u << (n - 4);
    }
}

// Works from eintPinsSeen_ and the stored levels, so after a change on port G it has to run once
// refresh() has updated both. EINT0..3 requests drop with the level, while a bit set in EXTINTPND
// stays until the firmware clears it.
void Gpio::updateEintRequests() {
    const std::uint32_t levels = state(Port::G).levels;
    std::uint32_t held = 0;
    for (unsigned n = 0; n < 8; ++n) {
        if (!((eintPinsSeen_ >> n) & 1u)) continue;
        const unsigned mode = (extint_ >> (4 * n)) & 0x7;
        const bool high = (levels >> n) & 1u;
        const bool asserted = (mode == kLowLevel && !high) || (mode == kHighLevel && high);
        if (!asserted) continue;
        if (n < 4)
            held |= 1u << n;
        else
            extintpnd_ |= 1u << (n - 4);
    }
    // The XOR picks the lines that differ from the last report, so an unchanged request is not
    // announced again.
    for (unsigned n = 0; n < 4; ++n)
        if (((held ^ eintLevelsHeld_) >> n) & 1u) context_.irq.setLevel(kEintSources[n], (held >> n) & 1u);
    eintLevelsHeld_ = held;

    const bool eint4567 = extintpnd_ != 0;
    if (eint4567 != eint4567Held_) context_.irq.setLevel(IrqSource::EINT4567, eint4567);
    eint4567Held_ = eint4567;
}

// Warns once per spell: the flag is re-armed when a register access finds the clock on again. The
// access itself goes through either way.
void Gpio::checkClockGate() {
    if (context_.clocks.enabled(ClockGate::Gpio)) {
        gateWarned_ = false;
    } else if (!gateWarned_) {
        gateWarned_ = true;
        context_.diag.warning("I/O port registers used while CLKCON's GPIO clock is off");
    }
}

bool Gpio::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4) return false;
    for (unsigned p = 0; p < kLayout.size(); ++p) {
        const PortLayout& l = kLayout[p];
        const PortState& s = ports_[p];
        if (offset == l.pcon) value = s.pcon;
        else if (offset == l.pdat) value = s.levels;
        else if (offset == l.pup) value = s.pup;
        else continue;
        checkClockGate();
        return true;
    }
    switch (offset) {
        case SPUCR: value = spucr_; break;
        case EXTINT: value = extint_; break;
        case EXTINTPND: value = extintpnd_; break;
        default: return false;
    }
    checkClockGate();
    return true;
}

// Answers 0 while the next read would still give the clock gate warning, so that this read is not
// taken as free of side effects.
Picos Gpio::stableUntil(std::uint32_t offset, unsigned size) const {
    if (size != 4) return 0;
    if (!context_.clocks.enabled(ClockGate::Gpio) && !gateWarned_) return 0;
    if (offset > EXTINTPND || offset % 4 != 0) return 0;
    return kNever;
}

bool Gpio::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4) return false;
    for (unsigned p = 0; p < kLayout.size(); ++p) {
        const PortLayout& l = kLayout[p];
        PortState& s = ports_[p];
        // A new mode can change the levels without a PDAT write, as a pin switches between its
        // latch and the board's drive; hence the refresh below for PCON too.
        if (offset == l.pcon) s.pcon = value & l.pconBits;
        else if (offset == l.pdat) s.pdat = value & pinMask(static_cast<Port>(p));
        else if (offset == l.pup) s.pup = value & pinMask(static_cast<Port>(p));
        else continue;
        checkClockGate();
        refresh(static_cast<Port>(p));
        return true;
    }
    switch (offset) {
        case SPUCR: spucr_ = value & kSpucrBits; break;
        case EXTINT: extint_ = value & kExtintBits; break;
        // Writing ones clears: with 0011 pending, a write of 0010 leaves 0001.
        case EXTINTPND: extintpnd_ &= ~(value & kExtintpndBits); break;
        default: return false;
    }
    checkClockGate();
    // A new EXTINT mode can assert or drop a level request at once, and a cleared EXTINTPND can
    // release EINT4567.
    updateEintRequests();
    return true;
}

}  // namespace vuzo
