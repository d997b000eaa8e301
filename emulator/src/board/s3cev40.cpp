/*
 * Wires the chip's blocks and the board's devices together, then boots, runs and resets the whole.
 * The constructor attaches the register blocks to the bus and hands the parts the callbacks
 * through which they reach each other. load() and loadNothing() choose what boot() starts, and a
 * watchdog reset boots the same choice again. runUntil() drives the core and uses two flags, set
 * from callbacks or by stopRunEarly(), to tell why it stopped.
 */
#include "board/s3cev40.h"

#include <cstring>
#include <sstream>

namespace vuzo {

namespace {

// The chip's blocks and where the S3C44B0X's manual puts them.
constexpr std::uint32_t kSyscfgBase = 0x01C00000;
constexpr std::uint32_t kSbusconBase = 0x01C40000;
constexpr std::uint32_t kMemoryControllerBase = 0x01C80000;
constexpr std::uint32_t kUart0Base = 0x01D00000;
constexpr std::uint32_t kUart1Base = 0x01D04000;
constexpr std::uint32_t kIisBase = 0x01D18000;
constexpr std::uint32_t kPortsBase = 0x01D20000;
constexpr std::uint32_t kWatchdogBase = 0x01D30000;
constexpr std::uint32_t kPwmTimersBase = 0x01D50000;
constexpr std::uint32_t kClockPowerBase = 0x01D80000;
constexpr std::uint32_t kInterruptControllerBase = 0x01E00000;
constexpr std::uint32_t kLcdControllerBase = 0x01F00000;
constexpr std::uint32_t kBdmaBase = 0x01F80000;

// PCONB bits that give PB6 its nGCS1 function and PB8 its nGCS3 function.
constexpr unsigned kPinNgcs1 = 6;
constexpr unsigned kPinNgcs3 = 8;

}  // namespace

// The watchdog's callback only notes the reset and asks the core to stop; runUntil() carries it
// out once the core has returned, so devices and RAM are not replaced in the middle of a run. The
// callback uses cpu, which is constructed after the watchdog, so it may be called only when all
// members exist.
Board::Board(BoardOptions options)
    : watchdog(context, [this] { resetPending_ = true; cpu.requestExternalStop(); }),
      options_(options),
      cacheModeEvent_("cache mode", [this] { cpu.setInternalRamVisible(internalRamVisible_); }) {
    diag.setStrict(options_.strict);
    scheduler.setFailureListener([this](const std::string& text) { diag.fault(text); });
    // Reads through the pointer at each call, so a report gets the PC of its own moment and not
    // the one at construction.
    diag.setPcProvider([this] { return *cpu.currentBlockPc(); });
    bus.setPcSource(cpu.currentBlockPc());
    bus.setWriteLogging(options_.logDeviceWrites);
    cpu.setCyclesPerInstruction(options_.cyclesPerInstruction);
    cpu.setBusyWaitSkipping(options_.skipBusyWaits);
    // Tests whether there is a seed, not its value: a seed of 0 turns the jitter on too.
    if (options_.jitterSeed) interruptPath.enable(*options_.jitterSeed, options_.cyclesPerInstruction);

    bus.attachSfr(kSyscfgBase, systemConfig);
    bus.attachSfr(kSbusconBase, busPriority);
    bus.attachSfr(kMemoryControllerBase, memoryController);
    bus.attachSfr(kUart0Base, uart0);
    bus.attachSfr(kUart1Base, uart1);
    bus.attachSfr(kIisBase, iis);
    bus.attachSfr(kPortsBase, gpio);
    bus.attachSfr(kWatchdogBase, watchdog);
    bus.attachSfr(kPwmTimersBase, timers);
    bus.attachSfr(kClockPowerBase, clock);
    bus.attachSfr(kInterruptControllerBase, intc);
    bus.attachSfr(kLcdControllerBase, lcd);
    bus.attachSfr(kBdmaBase, bdma);

    // The codec on the IIS lines; BDMA0 and BDMA1 paced by the interface's request.
    iis.setFrameSink([this](std::int16_t left, std::int16_t right) { codec.receiveFrame(left, right); });
    iis.setReceiveSource([this] { return codec.adcFrame(); });
    iis.setDmaRequestListener([this] { bdma.requestChanged(); });
    // The link runs both ways: the DMA asks the interface for its request and the time of the next
    // one, while the interface announces changes through the listener above and asks the DMA for
    // its quiet units below.
    bdma.connectRequest(
        Bdma::RequestSource::Iis, [this] { return iis.dmaRequest(); }, [this] { iis.sync(); },
        [this] { return iis.nextDmaRequestTime(); });
    iis.setSinkQuiet([this](bool sending, bool receiving) { return codec.framesPassQuietly(sending, receiving); });
    iis.setDmaQuietUnits([this] { return bdma.quietUnits(Bdma::RequestSource::Iis); });
    codec.setIisSync([this] { iis.sync(); });
    iis.setLazy(options_.lazyDevices && !options_.logDeviceWrites);

    // The lambda reads the port's setting whenever it is called, so a change the firmware makes to
    // the pin's function later on counts here and for the keypad's window below.
    bus.attachWindow({SevenSegment::kAddress, 0x1000, &segs,
                      [this] { return gpio.pinFunction(Gpio::Port::B, kPinNgcs1) == 1; }, "bank 1 (nGCS1 on PB6)"});
    bus.attachWindow({Keypad::kAddress, 0x1000, &keypad,
                      [this] { return gpio.pinFunction(Gpio::Port::B, kPinNgcs3) == 1; }, "bank 3 (nGCS3 on PB8)"});

    cpu.mapMemory();
    cpu.setVectorResolver([this](ArmException e, std::optional<IrqSource> s) { return monitor.handlerFor(e, s); });
    // Idle is a handshake: the clock block sends the core into idle through the handler below, and
    // the core tells the clock block when it wakes.
    cpu.setWakeHandler([this] { clock.wakeFromIdle(); });
    clock.setCpuStall([this](Picos d) { cpu.stall(d); });
    clock.setIdleHandler([this] { cpu.enterIdle(); });
    // Remapping memory must wait for a block boundary, not happen inside the access.
    systemConfig.onCacheModeChanged([this](bool visible) {
        // The event carries no value but reads this flag when it runs, so if the mode changes
        // twice before that, the last change counts.
        internalRamVisible_ = visible;
        scheduler.schedule(cacheModeEvent_, scheduler.now());
    });
}

void Board::load(FirmwareImage image, std::optional<MediaPack> media) {
    empty_ = false;
    // The digests and the boot RAM belong to the previous image and media. They are dropped with
    // them, or a saved state would be told against the wrong program.
    firmwareDigest_.clear();
    mediaDigest_.clear();
    bootRam_.clear();
    image_ = std::move(image);
    media_ = std::move(media);
    boot();
}

void Board::loadNothing() {
    firmwareDigest_.clear();
    mediaDigest_.clear();
    bootRam_.clear();
    // Also takes away the former program's symbols, so describe() and call() no longer find its
    // names.
    image_ = {};
    media_.reset();
    empty_ = true;
    boot();
}

// Shared by the first start and every watchdog reset, so what it loads must depend only on the
// kept image_, media_ and empty_.
void Board::boot() {
    if (empty_)
        monitor.bootEmpty();
    else
        monitor.boot(image_, media_ ? &*media_ : nullptr);
    // The monitor stops the watchdog before it hands over.
    watchdog.write(0x0, 0x0, 4);
}

// The devices are reset before boot(), as a reset afterwards would undo what the monitor sets up.
// The interrupt path is not attached to the bus and gets its own reset. Loading starts RAM afresh,
// so the firmware's variables do not survive.
void Board::resetBoard() {
    ++resets_;
    bus.resetDevices();
    interruptPath.reset();
    diag.warning("watchdog reset: the board restarts");
    boot();
}

// After a watchdog reset the loop goes on towards the same absolute time: a reset 2 s into
// runFor(5 s) leaves 3 s to run.
StopReason Board::runUntil(Picos until) {
    for (;;) {
        const StopReason reason = cpu.runUntil(until);
        if (reason != StopReason::ExternalStop) return reason;
        // The core's one stop request serves the watchdog, an early stop and Ctrl-C.
        if (resetPending_) {
            // Cleared first, so that a request raised during the restart is not wiped. If an early
            // stop was asked for as well, the reset is done and the stop is then honoured below;
            // neither is lost, though the core was stopped only once.
            resetPending_ = false;
            resetBoard();
            if (!earlyStop_) continue;
        }
        if (earlyStop_) {
            earlyStop_ = false;
            return StopReason::TimeReached;
        }
        // Neither flag explains the stop, so it was asked for from outside the board and the
        // caller gets to see it.
        return reason;
    }
}

std::optional<std::uint32_t> Board::call(const std::string& function, std::initializer_list<std::uint32_t> args,
                                         Picos timeout) {
    const Symbol& symbol = image_.symbols.at(function);
    std::vector<std::uint32_t> list(args);
    return cpu.call(symbol.address, list, timeout);
}

// This and the accessors down to writeBytes() throw if the bus refuses the range, so a caller
// cannot take the initial 0 for a value read.
std::uint32_t Board::read32(std::uint32_t address) const {
    std::uint32_t value = 0;
    if (!bus.readMemory(address, &value, 4)) throw std::out_of_range("no memory at " + hex32(address));
    return value;
}

std::uint8_t Board::read8(std::uint32_t address) const {
    std::uint8_t value = 0;
    if (!bus.readMemory(address, &value, 1)) throw std::out_of_range("no memory at " + hex32(address));
    return value;
}

void Board::write32(std::uint32_t address, std::uint32_t value) {
    if (!bus.writeMemory(address, &value, 4)) throw std::out_of_range("no memory at " + hex32(address));
}

void Board::write8(std::uint32_t address, std::uint8_t value) {
    if (!bus.writeMemory(address, &value, 1)) throw std::out_of_range("no memory at " + hex32(address));
}

std::vector<std::uint8_t> Board::readBytes(std::uint32_t address, std::size_t length) const {
    std::vector<std::uint8_t> out(length);
    // The message names the start of the range, whichever part of it was refused.
    if (!bus.readMemory(address, out.data(), length)) throw std::out_of_range("no memory at " + hex32(address));
    return out;
}

void Board::writeBytes(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (!bus.writeMemory(address, bytes.data(), bytes.size())) throw std::out_of_range("no memory at " + hex32(address));
}

std::string Board::describe(std::uint32_t address) const { return image_.symbols.describe(address); }

// Addresses become names only now, by the image loaded at present: reports made before another
// load() are described with the new program's symbols. The count of lost reports comes first
// because those were the oldest.
std::string Board::reportText() const {
    std::ostringstream out;
    if (diag.reportsDropped() > 0) out << "(" << diag.reportsDropped() << " earlier reports are not kept)\n";
    for (const Report& r : diag.reports()) out << formatReport(r, [this](std::uint32_t pc) { return describe(pc); }) << '\n';
    return out.str();
}

}  // namespace vuzo
