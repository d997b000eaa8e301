/*
 * Moves data between memories and peripheral registers over the bus, one unit at a time, while a
 * peripheral's request line asks. A write to BDICNT checks the settings, copies the initial
 * registers into the current ones and calls serve(); each unit then steps the current registers
 * until the count runs out, which stops or reloads the channel. The sources are caught up with
 * syncSources() before the moving registers are read or changed. serving_ marks units under way,
 * so that their own bus accesses do not start serving again. quietUnits() and stableUntil() tell
 * how far things can run unobserved.
 */
#include "chip/bdma.h"

#include "bus/bus.h"
#include "core/diagnostics.h"

namespace vuzo {

namespace {

// BDCON
constexpr std::uint32_t kCommandField = 0x3;
constexpr std::uint32_t kCancel = 0x3;
constexpr std::uint32_t kQdsField = 0xC;
constexpr unsigned kStatusShift = 4;

// BDISRC, BDIDES
constexpr std::uint32_t kAddressField = 0x0FFFFFFF;
// The unit code is a power of two: 0, 1 and 2 stand for 1, 2 and 4 bytes; refusal() turns 3 away.
constexpr unsigned kUnitShift = 30;       // DST in BDISRC, TDM in BDIDES
constexpr unsigned kDirectionShift = 28;  // DAL in BDISRC, DAS in BDIDES
enum : unsigned { kIncrement = 1, kDecrement = 2, kFixed = 3 };
enum : unsigned { kMemoryToPeripheral = 1, kPeripheralToMemory = 2, kPeripheralToPeripheral = 3 };

// BDICNT
constexpr std::uint32_t kBdicntBits = 0xCCFFFFFF;  // bits 29:28 and 25:24 reserved
// Field positions in BDICNT. Leaving the source bits aside, 0x04D01000 is handshake mode (1 at bit
// 26), an interrupt at the end (3 at bit 22), enable, and a count of 0x1000 bytes.
constexpr unsigned kSourceShift = 30;
constexpr unsigned kModeShift = 26;
constexpr unsigned kHandshake = 1;
constexpr unsigned kInterruptShift = 22;
enum : unsigned { kPolling = 0, kInterruptEveryUnit = 2, kInterruptAtEnd = 3 };
constexpr std::uint32_t kAutoReload = 1u << 21;
constexpr std::uint32_t kEnable = 1u << 20;
constexpr std::uint32_t kCountField = 0xFFFFF;

// Where a source's FIFO entry is: a unit written there only feeds the source.
constexpr std::uint32_t kIisFifo = 0x01D18010;

// Far more units than any FIFO asks for at once: a request that outlasts
// them will never drop.
constexpr unsigned kRunawayUnits = 1u << 20;

constexpr unsigned field2(std::uint32_t value, unsigned shift) { return (value >> shift) & 0x3u; }

constexpr std::array<std::string_view, 7> kBaseNames{"BDCON", "BDISRC", "BDIDES", "BDICNT", "BDCSRC", "BDCDES",
                                                     "BDCCNT"};

bool inSfrArea(std::uint32_t address) {
    return address >= memory_map::kSfrBase && address - memory_map::kSfrBase < memory_map::kSfrSize;
}

bool inRom(std::uint32_t address) {
    return address >= memory_map::kRomBase && address - memory_map::kRomBase < memory_map::kRomSize;
}

// Addresses wrap within the 28-bit field: 0x0FFFFFFC plus 4 gives 0.
std::uint32_t step(std::uint32_t address, unsigned direction, unsigned unit) {
    switch (direction) {
        case kIncrement: return (address + unit) & kAddressField;
        case kDecrement: return (address - unit) & kAddressField;
        default: return address;
    }
}

}  // namespace

Bdma::Bdma(DeviceContext& context, Bus& bus) : context_(context), bus_(bus) {
    const std::array<IrqSource, kChannelCount> irqs{IrqSource::BDMA0, IrqSource::BDMA1};
    for (unsigned n = 0; n < kChannelCount; ++n) {
        ChannelWiring& c = wiring_[n];
        c.irq = irqs[n];
        c.name = "BDMA" + std::to_string(n);
        for (std::size_t r = 0; r < kBaseNames.size(); ++r)
            c.registerNames[r] = std::string(kBaseNames[r]) + std::to_string(n);
    }
    context_.clocks.addListener(*this);
    reset();
}

void Bdma::reset() {
    syncSources();  // the units moved before the reset
    for (Channel& c : channels_) {
        c.bdcon = 0;
        c.isrc = c.ides = c.icnt = 0;
        c.csrc = c.cdes = c.ccnt = 0;
        c.status = Status::Ready;
        c.running = false;
    }
    syncSources();
}

void Bdma::connectRequest(RequestSource source, std::function<bool()> asserted, std::function<void()> sync,
                          std::function<Picos()> next) {
    const auto n = static_cast<unsigned>(source);
    requests_[n] = std::move(asserted);
    syncs_[n] = std::move(sync);
    nextRequests_[n] = std::move(next);
}

void Bdma::syncSources() {
    if (serving_) return;  // a unit's own access: the source is being caught up
    for (const auto& sync : syncs_)
        if (sync) sync();
}

std::string_view Bdma::registerName(std::uint32_t offset) const {
    const unsigned n = offset / kChannelStride;
    const std::uint32_t reg = offset % kChannelStride;
    if (n >= kChannelCount || reg % 4 != 0 || reg / 4 >= kBaseNames.size()) return {};
    return wiring_[n].registerNames[reg / 4];
}

bool Bdma::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    const unsigned n = offset / kChannelStride;
    if (size != 4 || n >= kChannelCount) return false;
    syncSources();
    const Channel& c = channels_[n];
    switch (offset % kChannelStride) {
        case BDCON: value = (static_cast<std::uint32_t>(c.status) << kStatusShift) | c.bdcon; return true;
        case BDISRC: value = c.isrc; return true;
        case BDIDES: value = c.ides; return true;
        case BDICNT: value = c.icnt; return true;
        // The current address sits under the control bits of the initial register: BDISRC
        // 0x9C000000 with a current address of 0x0C000010 reads as 0x9C000010.
        case BDCSRC: value = (c.isrc & ~kAddressField) | c.csrc; return true;
        case BDCDES: value = (c.ides & ~kAddressField) | c.cdes; return true;
        case BDCCNT: value = (c.icnt & ~kCountField) | c.ccnt; return true;
        default: return false;
    }
}

bool Bdma::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    const unsigned n = offset / kChannelStride;
    if (size != 4 || n >= kChannelCount) return false;
    // Units due before this write move under the old settings; the second call lets the sources go
    // on under the new ones.
    syncSources();
    const bool known = writeRegister(channels_[n], offset % kChannelStride, value);
    syncSources();
    return known;
}

bool Bdma::writeRegister(Channel& c, std::uint32_t reg, std::uint32_t value) {
    switch (reg) {
        case BDCON: {
            const std::uint32_t command = value & kCommandField;
            // Cancelling leaves the current registers as they are, so BDCCNT still shows what was
            // left.
            if (command == kCancel) {
                c.running = false;
                c.status = Status::Ready;
            } else if (command != 0) {
                context_.diag.warning(wiringOf(c).registerNames[0] + " command " + std::to_string(command) +
                                      " is reserved: ignored");
            }
            if ((value & kQdsField) && !(c.bdcon & kQdsField))
                context_.diag.warning(wiringOf(c).registerNames[0] + " QDS field " + hex32(value & kQdsField) +
                                      " is not modelled: requests are served as with 00");
            c.bdcon = value & kQdsField;
            return true;
        }
        // On a running channel the unit and direction bits count from the next unit, the address
        // only from the next reload().
        case BDISRC: c.isrc = value; return true;
        case BDIDES: c.ides = value; return true;
        case BDICNT:
            c.icnt = value & kBdicntBits;
            if (c.icnt & kEnable) {
                start(c);
            } else {
                c.running = false;
                c.status = Status::Ready;
            }
            // The request line may be asserted already, with no further change to announce it.
            serve();
            return true;
        case BDCSRC:
        case BDCDES:
        case BDCCNT:
            context_.diag.warning("write of " + hex32(value) + " to read-only " +
                                  wiringOf(c).registerNames[reg / 4] + " ignored");
            return true;
        default: return false;
    }
}

// Stops the channel first, so each early return leaves it Ready and idle. A refusal is a fault, a
// count of 0 a warning that ends the start; the other oddities warn and let the channel run.
void Bdma::start(Channel& c) {
    c.running = false;
    c.status = Status::Ready;
    if (const std::string refused = refusal(c); !refused.empty()) {
        context_.diag.fault(wiringOf(c).name + " started with BDICNT " + hex32(c.icnt) + ": " + refused);
        return;
    }

    const unsigned unitCode = field2(c.isrc, kUnitShift);
    const unsigned source = field2(c.icnt, kSourceShift);
    const unsigned unit = 1u << unitCode;
    const std::uint32_t count = c.icnt & kCountField;
    if (count == 0) {
        context_.diag.warning(wiringOf(c).name + " enabled with a count of 0: it does not start");
        return;
    }
    // A count of 10 with 4-byte units goes 10, 6, 2: two units move, and the 2 left are less than
    // a unit, which is the end.
    if (count % unit != 0)
        context_.diag.warning(wiringOf(c).name + ": count " + std::to_string(count) + " is not a whole number of " +
                              std::to_string(unit) + "-byte units; the remainder is not moved");
    if (((c.isrc | c.ides) & kAddressField) % unit != 0)
        context_.diag.warning(wiringOf(c).name + ": addresses " + hex32(c.isrc & kAddressField) + ", " +
                              hex32(c.ides & kAddressField) + " are not aligned to the transfer unit");
    if (source == static_cast<unsigned>(RequestSource::None))
        context_.diag.warning(wiringOf(c).name + " started with no request source (QSC 00): nothing will ask it to move");
    if (field2(c.icnt, kInterruptShift) == 1)
        context_.diag.warning(wiringOf(c).name + ": interrupt mode 01 is reserved; no interrupt is raised");
    reload(c);
}

std::string Bdma::refusal(const Channel& c) {
    const unsigned source = field2(c.icnt, kSourceShift);
    if (field2(c.isrc, kUnitShift) == 3) return "transfer unit 11 in BDISRC, which the chip does not define";
    if (field2(c.isrc, kDirectionShift) == 0 || field2(c.ides, kDirectionShift) == 0)
        return "address direction 00 in BDISRC or BDIDES, which the chip does not define";
    if (field2(c.ides, kUnitShift) == 0) return "transfer direction 00 in BDIDES, which the chip does not define";
    if (source == static_cast<unsigned>(RequestSource::Uart)) return "UART requests are not modelled";
    if (source == static_cast<unsigned>(RequestSource::Sio)) return "SIO requests are not modelled";
    if (field2(c.icnt, kModeShift) != kHandshake)
        return "transfer mode " + std::to_string(field2(c.icnt, kModeShift)) + " is not modelled (only 01, handshake)";
    return {};
}

// Shared by start() and auto-reload. It takes the initial registers as they stand now, so software
// can write the next buffer's address while the present one is moving.
void Bdma::reload(Channel& c) {
    c.csrc = c.isrc & kAddressField;
    c.cdes = c.ides & kAddressField;
    c.ccnt = c.icnt & kCountField;
    c.status = Status::Running;
    c.running = true;
}

bool Bdma::requestAsserted(const Channel& c) const {
    const auto& line = requests_[field2(c.icnt, kSourceShift)];
    return line && line();
}

void Bdma::serve() {
    if (serving_) return;  // a unit's own bus access can tell us about the request again
    serving_ = true;
    std::array<unsigned, kChannelCount> moved{};
    // Each pass moves at most one unit per channel, so busy channels take turns. The request is
    // asked again before each unit, since the last one may have satisfied it; a pass that moves
    // nothing ends the loop.
    for (bool progress = true; progress;) {
        progress = false;
        // Tested on each pass, because a unit may itself write to a register that changes the
        // clocks.
        if (!context_.clocks.enabled(ClockGate::Bdma)) break;
        for (unsigned n = 0; n < kChannelCount; ++n) {
            Channel& c = channels_[n];
            if (!c.running || !requestAsserted(c)) continue;
            // Counted per call, not per transfer: without it, an auto-reload channel whose request
            // stays asserted would keep the loop going for good.
            if (++moved[n] > kRunawayUnits) {
                stopOnFault(c, "its request line never drops (a transfer that does not reach the requesting "
                               "peripheral?)");
                continue;
            }
            if (moveUnit(c)) progress = true;
        }
    }
    serving_ = false;
}

// The current registers move on only after both the read and the write succeed, so after a fault
// they still point at the unit that failed.
bool Bdma::moveUnit(Channel& c) {
    const unsigned unit = 1u << field2(c.isrc, kUnitShift);
    std::uint32_t value = 0;
    if (!readUnit(c.csrc, unit, value)) {
        stopOnFault(c, "its source " + hex32(c.csrc) + " is in no memory or register block");
        return false;
    }
    if (!writeUnit(c.cdes, unit, value)) {
        stopOnFault(c, "its destination " + hex32(c.cdes) + " is in no writable memory or register block");
        return false;
    }
    c.csrc = step(c.csrc, field2(c.isrc, kDirectionShift), unit);
    c.cdes = step(c.cdes, field2(c.ides, kDirectionShift), unit);
    c.ccnt -= unit;
    // In this mode terminalCount() raises nothing, so the last unit gives one interrupt, not two.
    if (field2(c.icnt, kInterruptShift) == kInterruptEveryUnit) context_.irq.pulse(wiringOf(c).irq);
    if (c.ccnt < unit) terminalCount(c);
    return true;
}

void Bdma::terminalCount(Channel& c) {
    c.ccnt = 0;
    c.status = Status::TerminalCount;
    c.running = false;
    if (field2(c.icnt, kInterruptShift) == kInterruptAtEnd) context_.irq.pulse(wiringOf(c).irq);
    // reload() sets the status back to Running, so with auto-reload TerminalCount does not stay to
    // be read.
    if (c.icnt & kAutoReload) reload(c);
}

// Only register blocks and memories are reached; board windows are not looked up. A register
// access counts as done even when the bus reports it, and the channel goes on.
bool Bdma::readUnit(std::uint32_t address, unsigned size, std::uint32_t& value) {
    if (inSfrArea(address)) {
        value = bus_.sfrRead(address, size);  // the bus reports a register it does not know
        return true;
    }
    value = 0;
    return bus_.readMemory(address, &value, size);
}

bool Bdma::writeUnit(std::uint32_t address, unsigned size, std::uint32_t value) {
    if (inSfrArea(address)) {
        bus_.sfrWrite(address, value, size);
        return true;
    }
    // Bus::writeMemory() would change the ROM, so it is kept out here.
    if (inRom(address)) return false;
    return bus_.writeMemory(address, &value, size);
}

void Bdma::stopOnFault(Channel& c, const std::string& what) {
    context_.diag.fault(wiringOf(c).name + " stopped: " + what);
    c.running = false;
    c.status = Status::Ready;
}

// Checks in one go that a whole run stays inside one memory, so that its units need no check one
// by one. Counting down 5 words from 0x0C000010 spans 16 bytes: the run covers 0x0C000000 up to
// 0x0C000014, 20 bytes.
bool Bdma::inOneMemory(std::uint32_t address, unsigned direction, unsigned unit, std::uint64_t units) const {
    if (units == 0) return true;
    const std::uint64_t span = (units - 1) * (direction == kFixed ? 0 : unit);
    std::uint64_t first = address;
    if (direction == kDecrement) {
        if (span > address) return false;  // it would wrap round the address field
        first = address - span;
    }
    const std::uint64_t end = (direction == kDecrement ? address : first + span) + unit;
    // Past the 28-bit field step() would wrap, and the run would not be one stretch.
    if (end > kAddressField + 1ull) return false;
    const auto from = static_cast<std::uint32_t>(first);
    // Testing the two ends is enough: a run reaching across the whole register area fails in
    // memoryPointer().
    if (inSfrArea(from) || inSfrArea(static_cast<std::uint32_t>(end - 1))) return false;
    return bus_.memoryPointer(from, static_cast<std::size_t>(end - first)) != nullptr;
}

// How many units can move from now on with no interrupt and no fault; 0 where that is not
// established.
std::uint64_t Bdma::quietUnits(const Channel& c) const {
    const unsigned unit = 1u << field2(c.isrc, kUnitShift);
    const unsigned interrupts = field2(c.icnt, kInterruptShift);
    if (interrupts == kInterruptEveryUnit) return 0;
    const auto source = static_cast<RequestSource>(field2(c.icnt, kSourceShift));
    // Only units that land in the requesting FIFO, which takes half-words and words.
    if (source != RequestSource::Iis || c.cdes != (kIisFifo & kAddressField) ||
        field2(c.ides, kDirectionShift) != kFixed || unit == 1)
        return 0;
    const unsigned direction = field2(c.isrc, kDirectionShift);
    const std::uint64_t units = c.ccnt / unit;
    if (!inOneMemory(c.csrc, direction, unit, units)) return 0;
    // The last unit raises the interrupt: 0x100 bytes in half-words are 128 units, 127 of them
    // quiet.
    if (interrupts == kInterruptAtEnd) return units - 1;
    if (!(c.icnt & kAutoReload)) return kUnbounded;
    // Again and again from the initial registers.
    const std::uint64_t again = (c.icnt & kCountField) / unit;
    // If the reloaded run would leave its memory, only what is left of the present one counts.
    if (again == 0 || !inOneMemory(c.isrc & kAddressField, direction, unit, again)) return units;
    return kUnbounded;
}

std::uint64_t Bdma::quietUnits(RequestSource source) const {
    if (!context_.clocks.enabled(ClockGate::Bdma)) return kUnbounded;  // nothing moves before the clock changes
    std::uint64_t quiet = kUnbounded;
    // The channel that first has something to show sets the limit; with none running on this
    // source the answer stays kUnbounded.
    for (const Channel& c : channels_) {
        if (!c.running || static_cast<RequestSource>(field2(c.icnt, kSourceShift)) != source) continue;
        quiet = std::min(quiet, quietUnits(c));
    }
    return quiet;
}

Picos Bdma::stableUntil(std::uint32_t offset, unsigned size) const {
    const unsigned n = offset / kChannelStride;
    const std::uint32_t reg = offset % kChannelStride;
    if (size != 4 || n >= kChannelCount || reg % 4 != 0 || reg > BDCCNT) return 0;
    if (reg == BDISRC || reg == BDIDES || reg == BDICNT) return kNever;
    const_cast<Bdma*>(this)->syncSources();  // the state a read would see
    // The status and the current registers move with the channel's units.
    const Channel& c = channels_[n];
    if (!c.running || !context_.clocks.enabled(ClockGate::Bdma)) return kNever;
    const auto& next = nextRequests_[field2(c.icnt, kSourceShift)];
    // A connected line that cannot say when it is next asserted gives 0, no promise; a source with
    // no line moves nothing.
    if (!next) return requests_[field2(c.icnt, kSourceShift)] ? 0 : kNever;
    return next();
}

}  // namespace vuzo
