/*
 * Runs ARM code in the Unicorn engine and keeps the shared picosecond clock in step with it.
 * runUntil starts the engine again and again. At each block's start onBlock charges the time of
 * the block before, looks for reasons to stop, sleep, take an interrupt or skip a loop, and then
 * accounts the new block whole, in advance. Device accesses come in through MMIO hooks, which
 * first bring the clock up to the accessing instruction and may cut the block short after it.
 * Hooks never restart the engine: they leave resumePc_, stopReason_, enginePaused_ or split_
 * behind for runUntil and its helpers to act on.
 */
#include "cpu/arm_cpu.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "bus/bus.h"
#include "chip/interrupt_controller.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo {

namespace {

// uc_emu_start needs an end address, and returns at once, with no error,
// when the PC equals it: an odd one is never a PC in ARM or Thumb state, so a
// jump to the top of the address space fetches there and faults like any
// other fetch from where nothing is mapped.
constexpr std::uint64_t kNoEndAddress = 0xFFFFFFFFull;
// Skipping never takes board time past here (about 53 days): an idle board
// run until stopped, with nothing scheduled, would otherwise race to the end
// of the picosecond clock within minutes.
constexpr Picos kSkipHorizon = Picos{1} << 62;
// Where a host call returns to: the top of ROM, which holds no code.
constexpr std::uint32_t kCallTrap = memory_map::kRomBase + memory_map::kRomSize - 0x10;
// The core's exception entry refills the pipeline.
constexpr std::uint64_t kExceptionEntryCycles = 3;
constexpr std::uint32_t kConditionFlags = 0xF8000000;  // N Z C V Q

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

// Listed in register order so that a batch read puts Rn into element n. PC is left out: inside a
// block the engine's own PC is no reliable guide, so skipLoop and deviceAccessEnds work it out
// from the block address.
constexpr int kGeneralRegisterIds[15] = {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2,  UC_ARM_REG_R3,  UC_ARM_REG_R4,
                                         UC_ARM_REG_R5, UC_ARM_REG_R6, UC_ARM_REG_R7,  UC_ARM_REG_R8,  UC_ARM_REG_R9,
                                         UC_ARM_REG_R10, UC_ARM_REG_R11, UC_ARM_REG_R12, UC_ARM_REG_R13, UC_ARM_REG_R14};

// R0..R14 read from the engine once, on first use.
class LazyRegisters {
public:
    explicit LazyRegisters(uc_struct* uc) : uc_(uc) {}
    // The index must be 0 to 14. Values stay as they were at the first read, so an object must not
    // be kept across a register write; the hooks make a new one for each access.
    std::uint32_t operator()(int index) {
        if (!read_) {
            void* values[15];
            for (int i = 0; i < 15; ++i) values[i] = &r_[i];
            uc_reg_read_batch(uc_, const_cast<int*>(kGeneralRegisterIds), values, 15);
            read_ = true;
        }
        return r_[index];
    }

private:
    uc_struct* uc_;
    bool read_ = false;
    std::uint32_t r_[15] = {};
};

int regId(int index) {
    static constexpr int ids[16] = {UC_ARM_REG_R0,  UC_ARM_REG_R1,  UC_ARM_REG_R2,  UC_ARM_REG_R3,
                                    UC_ARM_REG_R4,  UC_ARM_REG_R5,  UC_ARM_REG_R6,  UC_ARM_REG_R7,
                                    UC_ARM_REG_R8,  UC_ARM_REG_R9,  UC_ARM_REG_R10, UC_ARM_REG_R11,
                                    UC_ARM_REG_R12, UC_ARM_REG_R13, UC_ARM_REG_R14, UC_ARM_REG_R15};
    if (index < 0 || index > 15) throw std::out_of_range("ARM register index " + std::to_string(index));
    return ids[index];
}

}  // namespace

// Unicorn hands a callback one user pointer, but a window access needs both the CPU and the window
// whose base turns the offset into an address. The engine keeps the raw pointer, so a binding must
// stay at one address for as long as its mapping exists.
struct ArmCpu::WindowBinding {
    ArmCpu* cpu;
    const Bus::Window* window;
};

// Unicorn gives the offset from the start of the mapping, not the address. deviceAccessBegins has
// to run before the bus is asked, so that the device answers for the time of this very
// instruction; deviceAccessEnds needs the value read because it may have to finish the load
// itself.
std::uint64_t ArmCpu::sfrReadHook(uc_struct*, std::uint64_t offset, unsigned size, void* self) {
    auto* cpu = static_cast<ArmCpu*>(self);
    const std::uint32_t address = memory_map::kSfrBase + static_cast<std::uint32_t>(offset);
    cpu->deviceAccessBegins(address, size, false);
    const std::uint32_t value = cpu->bus_.sfrRead(address, size);
    cpu->deviceAccessEnds(value);
    return value;
}

void ArmCpu::sfrWriteHook(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* self) {
    auto* cpu = static_cast<ArmCpu*>(self);
    const std::uint32_t address = memory_map::kSfrBase + static_cast<std::uint32_t>(offset);
    cpu->deviceAccessBegins(address, size, true);
    cpu->bus_.sfrWrite(address, static_cast<std::uint32_t>(value), size);
    cpu->deviceAccessEnds(0);
}

std::uint64_t ArmCpu::windowReadHook(uc_struct*, std::uint64_t offset, unsigned size, void* binding) {
    auto* b = static_cast<WindowBinding*>(binding);
    const std::uint32_t address = b->window->base + static_cast<std::uint32_t>(offset);
    b->cpu->deviceAccessBegins(address, size, false);
    const std::uint32_t value = b->cpu->bus_.windowRead(*b->window, address, size);
    b->cpu->deviceAccessEnds(value);
    return value;
}

void ArmCpu::windowWriteHook(uc_struct*, std::uint64_t offset, unsigned size, std::uint64_t value, void* binding) {
    auto* b = static_cast<WindowBinding*>(binding);
    const std::uint32_t address = b->window->base + static_cast<std::uint32_t>(offset);
    b->cpu->deviceAccessBegins(address, size, true);
    b->cpu->bus_.windowWrite(*b->window, address, static_cast<std::uint32_t>(value), size);
    b->cpu->deviceAccessEnds(0);
}

// Leaves the engine without memory: mapMemory must run before any code does. The rate is worked
// out here once, because the listener only hears of later changes.
ArmCpu::ArmCpu(Bus& bus, Scheduler& scheduler, Diagnostics& diag, InterruptController& intc, Clocks& clocks)
    : bus_(bus), scheduler_(scheduler), diag_(diag), intc_(intc), clocks_(clocks) {
    openEngine();
    clocks_.addListener(*this);
    updateClockRate();
}

void ArmCpu::openEngine() {
    check(uc_open(UC_ARCH_ARM, UC_MODE_ARM, &uc_), "uc_open");
    // Must precede any mapping: the model decides the instruction set.
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_TI925T), "selecting the ARMv4T core");
    // renewEngine comes through here too, so the debugger is given the new handle whenever the
    // engine is replaced.
    debug_.attach(uc_);
}

// Closing the engine destroys its hooks and translated code, so it may happen only between two
// starts and with nothing half done: no exact stop armed or installed, no split waiting for its
// registers, no mapping change put off, no debugger hook in the engine.
bool ArmCpu::engineRenewalDue() const {
    return exactStopsThisEngine_ >= exactStopsPerEngine_ && !running_ && !exactHook_ && !exactInstallPending_ &&
           exactBlock_ == kNoBlock && !split_ && !inDeviceAccess_ && !internalRamPending_ && !debug_.holdsEngineHooks();
}

void ArmCpu::renewEngine() {
    // The core as it stands, taken from the old engine and given to the new
    // one; memory is the bus's own, mapped again, and so are the hooks.
    const CpuState core = savedState();
    // Taken before the flag is cleared below. mapMemory always maps the internal SRAM, and the
    // later call with this value unmaps it again if the program had it hidden.
    const bool internalRam = internalRamMapped_;
    uc_close(uc_);
    uc_ = nullptr;
    windowBindings_.clear();
    // The new engine has nothing mapped. With the old flag left set, setInternalRamVisible would
    // return early and the SRAM would be missing.
    internalRamMapped_ = false;
    openEngine();
    mapMemory();
    setInternalRamVisible(internalRam);
    restoreRegisters(core);
    locator_.forget();
    exactStopsThisEngine_ = 0;
    ++engineRenewals_;
}

ArmCpu::~ArmCpu() {
    if (uc_ != nullptr) uc_close(uc_);
}

// ROM and RAM are the bus's own arrays mapped in place, so ordinary loads and stores there run
// without a callback and host and program see the same bytes. Only the SFR area and the device
// windows go through hooks. ROM lacks write permission, which brings a store to it to
// unmappedHook.
void ArmCpu::mapMemory() {
    using namespace memory_map;
    check(uc_mem_map_ptr(uc_, kRomBase, kRomSize, UC_PROT_READ | UC_PROT_EXEC, bus_.rom().data()), "mapping ROM");
    check(uc_mem_map_ptr(uc_, kRamBase, kRamSize, UC_PROT_ALL, bus_.ram().data()), "mapping SDRAM");
    setInternalRamVisible(true);
    check(uc_mmio_map(uc_, kSfrBase, kSfrSize, &ArmCpu::sfrReadHook, this, &ArmCpu::sfrWriteHook, this),
          "mapping the SFR area");
    for (const Bus::Window& w : bus_.windows()) {
        // The binding points at the bus's own window entry, so the window list must not change
        // while the engine is mapped.
        windowBindings_.push_back(std::make_unique<WindowBinding>(WindowBinding{this, &w}));
        WindowBinding* binding = windowBindings_.back().get();
        check(uc_mmio_map(uc_, w.base, w.size, &ArmCpu::windowReadHook, binding, &ArmCpu::windowWriteHook, binding),
              ("mapping device window " + hex32(w.base)).c_str());
    }

    uc_hook hook;
    // A range that begins at 1 and ends at 0 is Unicorn's way of saying every address. The handles
    // are not kept, since these hooks live as long as the engine does.
    check(uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&ArmCpu::blockHook), this, 1, 0),
          "block hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&ArmCpu::interruptHook), this, 1, 0),
          "interrupt hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(&ArmCpu::invalidInstructionHook),
                      this, 1, 0),
          "invalid instruction hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&ArmCpu::unmappedHook), this, 1, 0),
          "invalid memory hook");
}

void ArmCpu::setInternalRamVisible(bool visible) {
    using namespace memory_map;
    // Not under the instruction doing an access: at the next block boundary.
    if (inDeviceAccess_) {
        // A later request during the same access replaces this one; onBlock applies whichever came
        // last.
        internalRamPending_ = visible;
        return;
    }
    if (visible == internalRamMapped_) return;
    if (visible)
        check(uc_mem_map_ptr(uc_, kInternalRamBase, kInternalRamSize, UC_PROT_ALL, bus_.internalRam().data()),
              "mapping internal SRAM");
    else
        check(uc_mem_unmap(uc_, kInternalRamBase, kInternalRamSize), "unmapping internal SRAM");
    internalRamMapped_ = visible;
}

// Keeps the length of a cycle as picoseconds with 32 fraction bits, rounded to nearest. At 64 MHz
// that is exactly 15,625; at 60 MHz it is 16,666 and about two thirds. A rate of zero keeps the
// previous one and avoids dividing by it. The per-instruction figure is rounded down and raised by
// one, so it is an upper bound: 15,626 at 64 MHz with one cycle per instruction.
void ArmCpu::updateClockRate() {
    const std::uint32_t hz = clocks_.mclkHz();
    if (hz == ratedHz_ || hz == 0) return;
    ratedHz_ = hz;
    picosPerCycleQ32_ = static_cast<std::uint64_t>(((static_cast<Wide>(kPicosPerSecond) << 32) + hz / 2) / hz);
    picosPerInstructionCeil_ = ((std::uint64_t{cyclesPerInstruction_} * picosPerCycleQ32_) >> 32) + 1;
}

// The part below a picosecond is carried to the next charge, so that charging in small pieces
// loses nothing. At 60 MHz three single cycles advance the clock by 16,666, 16,667 and 16,667,
// together 50,000; dropping the fraction would give 49,998.
void ArmCpu::chargeCycles(std::uint64_t cycles) {
    const Wide q = static_cast<Wide>(cycles) * picosPerCycleQ32_ + fractionQ32_;
    fractionQ32_ = static_cast<std::uint64_t>(q & 0xFFFFFFFFu);
    scheduler_.advanceTo(scheduler_.now() + static_cast<Picos>(q >> 32));
}

// Only noted here, and added up if called more than once; the clock moves at the next block
// boundary.
void ArmCpu::stall(Picos duration) { pendingStall_ += duration; }

void ArmCpu::resetCore(std::uint32_t entry) {
    // The value holds no Thumb bit, so the core starts in ARM state, with both interrupts masked.
    // The mode is set first; the general registers are left as they were.
    setCpsr(psr::kIrqDisable | psr::kFiqDisable | arm_mode::kSupervisor);
    setPc(entry);
    // setPc changes resumePc_ only while the engine is not running, so it is set here for both
    // cases.
    resumePc_ = entry;
    idle_ = false;
    pendingCycles_ = 0;
    pendingStall_ = 0;
    fractionQ32_ = 0;
    callActive_ = false;
    detector_.forget();
}

void ArmCpu::blockHook(uc_struct*, std::uint64_t address, std::uint32_t size, void* self) {
    static_cast<ArmCpu*>(self)->onBlock(static_cast<std::uint32_t>(address), size);
}

// Called before the block's first instruction. Time goes first, since events that fall due may
// raise the interrupts or stops tested after it. Each early return means the block does not run on
// this pass, and it leaves before accountBlock so that neither its instructions nor its time are
// counted.
void ArmCpu::onBlock(std::uint32_t address, std::uint32_t size) {
    // The previous block has run: its time passes now, and with it any event due.
    if (pendingCycles_ != 0) {
        chargeCycles(pendingCycles_);
        pendingCycles_ = 0;
    }
    if (pendingStall_ != 0) {
        scheduler_.advanceTo(scheduler_.now() + pendingStall_);
        pendingStall_ = 0;
    }
    if (internalRamPending_) {
        setInternalRamVisible(*internalRamPending_);
        internalRamPending_.reset();
    }
    blockPc_ = address;
    accessPc_ = address;
    // Stays zero until the block is accounted. If a stop comes before that, cutBlockAt finds
    // nothing to take back.
    blockInstructions_ = 0;
    chargedInBlock_ = 0;
    const std::uint32_t count = size / 4;  // ARM state only: the firmware never enters Thumb
    locator_.blockBegins(address, count);

    if (callActive_ && address == callTrap_) return stopAt(address, StopReason::CallReturned);
    if (stopRequested_ || diag_.stopRequested()) return stopAt(address, StopReason::Fault);
    // Before anything can enter an exception: the stop belongs right after the access.
    if (debug_.active() && debug_.watchHitPending()) return stopAt(address, StopReason::Watchpoint);
    if (externalStop_.load(std::memory_order_relaxed)) {
        // Cleared when taken, so one request ends one run and does not also end the next.
        externalStop_.store(false, std::memory_order_relaxed);
        return stopAt(address, StopReason::ExternalStop);
    }
    if (scheduler_.now() >= runTarget_) return stopAt(address, StopReason::TimeReached);
    if (debug_.active() && debug_.breaksAt(address)) return;

    if (idle_) {
        waitIdle(address);
        // When the run's end comes before a wake-up, idle_ stays set and the next run goes on
        // waiting at this same block.
        if (idle_ || stopReason_) return;
    }
    if ((intc_.irqLine() || intc_.fiqLine()) && takeInterrupt(address)) return;
    if (exactReentry_ && address == exactBlock_) {
        // The pass the stop was armed for: everything above found the same as then.
        exactReentry_ = false;
    } else {
        if (skipWaits_ && !debug_.active() && detector_.noteBlock(address)) skipLoop(address);
        if (exactStopMayBeDue(count) && armExactStop(address, count)) return;
    }

    accountBlock(address, count, 1);
    blockInstructions_ = count;
}

// Does the same sum as chargeCycles but changes nothing, so a boundary predicted here is to the
// picosecond the time the clock will show there. Cycles still pending are not included.
Picos ArmCpu::timeAfter(std::uint64_t instructions) const {
    const Wide q = static_cast<Wide>(instructions * cyclesPerInstruction_) * picosPerCycleQ32_ + fractionQ32_;
    return scheduler_.now() + static_cast<Picos>(q >> 32);
}

// Asks about the future: whether an interrupt raised later could get through the controller and
// the given status. interruptTakeable asks about lines that are up now.
bool ArmCpu::interruptsCouldBeTaken(std::uint32_t status) const {
    return (!(status & psr::kIrqDisable) && intc_.irqCouldReachCore()) ||
           (!(status & psr::kFiqDisable) && intc_.fiqCouldReachCore());
}

bool ArmCpu::interruptTakeable(std::uint32_t status) const {
    return (intc_.irqLine() && !(status & psr::kIrqDisable)) || (intc_.fiqLine() && !(status & psr::kFiqDisable));
}

// Looks for the end of the run or an interrupting event that falls inside the block, and if there
// is one sets a stop on the first instruction boundary at or after it. True means the engine has
// been told to pause and the block has not been accounted; it begins again once the stop is in
// place.
bool ArmCpu::armExactStop(std::uint32_t address, std::uint32_t instructions) {
    if (debug_.active()) return false;
    const Picos lastBoundary = timeAfter(instructions - 1);
    // The run ends on the boundary its time falls on, whatever the blocks;
    // an event matters inside a block only if an interrupt could follow it.
    // Either at the block's end is met by the next block's hook.
    Picos due = kNever;
    if (runTarget_ <= lastBoundary) due = runTarget_;
    if (scheduler_.nextDue() <= lastBoundary && interruptsCouldBeTaken(cpsr()))
        if (const Picos event = scheduler_.nextMayInterrupt(); event <= lastBoundary && event < due) due = event;
    if (due == kNever) return false;
    // The first boundary k at which timeAfter(k) >= due.
    const Wide needed = (static_cast<Wide>(due - scheduler_.now()) << 32) - fractionQ32_;
    const Wide perInstruction = static_cast<Wide>(cyclesPerInstruction_) * picosPerCycleQ32_;
    // Division rounded up. At 64 MHz, one cycle per instruction and no fraction, an event 40,000
    // ps ahead gives k = 3: two instructions reach 31,250 ps, three reach 46,875. The stop then
    // sits at address + 12.
    std::uint64_t k = static_cast<std::uint64_t>((needed + perInstruction - 1) / perInstruction);
    // With k at 0 the stop would sit on the block's own first instruction, and nothing would run
    // between one stop and the next.
    if (k == 0) k = 1;
    if (k >= instructions) return false;
    exactBlock_ = address;
    exactBlockSize_ = instructions;
    exactAt_ = address + static_cast<std::uint32_t>(4 * k);
    // Tells onBlock that the next pass through this block is the one being timed. Without it that
    // pass would arm the same stop again and the block would never get to run.
    exactReentry_ = true;
    exactInstallPending_ = true;
    pauseEngineAt(address);
    return true;
}

// Unlike stopAt, this sets no stop reason, so runUntil goes round its loop and starts again at the
// address.
void ArmCpu::pauseEngineAt(std::uint32_t address) {
    resumePc_ = address;
    enginePaused_ = true;
    uc_emu_stop(uc_);
}

void ArmCpu::exactStopHook(uc_struct*, std::uint64_t address, std::uint32_t, void* self) {
    auto* cpu = static_cast<ArmCpu*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    // A pause anywhere is harmless: the block that follows looks at everything again.
    cpu->cutBlockAt(at);
    cpu->pauseEngineAt(at);
}

// Brings the clock to the start of the accessing instruction and records which one it is. What is
// charged now is taken from pendingCycles_, so the block's total stays the same: with 2
// instructions already charged and the access at index 5, three instructions' time passes here.
// Further accesses by the same instruction find the index already charged and add nothing.
void ArmCpu::deviceAccessBegins(std::uint32_t address, unsigned size, bool write) {
    inDeviceAccess_ = true;
    if (!exactTiming_ || !running_ || split_) return;
    LazyRegisters registers(uc_);
    const RegisterReader reg = [&registers](int i) { return registers(i); };
    const DeviceAccessLocator::Found found = locator_.locate(address, size, write, reg, [this] { return cpsr(); });
    accessIndex_ = found.index;
    accessInstruction_ = found.instruction;
    accessPc_ = blockPc_ + 4 * found.index;
    if (found.index > chargedInBlock_ && found.index <= blockInstructions_) {
        const std::uint64_t cycles = (found.index - chargedInBlock_) * cyclesPerInstruction_;
        pendingCycles_ -= cycles;
        chargedInBlock_ = found.index;
        chargeCycles(cycles);
    }
}

// A device access can raise an interrupt or bring an event nearer while the engine is in the
// middle of a block. If one could be taken before the block ends, the instruction's register
// results are worked out and the engine is stopped; afterEngineReturn writes them and resumes at
// the next instruction, where onBlock takes the interrupt.
void ArmCpu::deviceAccessEnds(std::uint32_t value) {
    inDeviceAccess_ = false;
    if (!exactTiming_ || !running_ || debug_.active() || split_ || accessInstruction_ == 0) return;
    if (accessIndex_ + 1 >= blockInstructions_) return;  // the next block's hook comes next anyway
    // Split the block after this instruction if an interrupt may come before its end.
    const bool lineUp = intc_.irqLine() || intc_.fiqLine();
    // The boundary before the block's last instruction. In a block of 10 with 4 charged that is 5
    // instructions from now; anything later is met by the next block's hook.
    const Picos blockEnd = timeAfter(blockInstructions_ - chargedInBlock_ - 1);
    const bool eventInside = scheduler_.nextDue() <= blockEnd && scheduler_.nextMayInterrupt() <= blockEnd;
    if (!lineUp && !eventInside) return;
    const std::uint32_t status = cpsr();
    if (!(lineUp && interruptTakeable(status)) && !(eventInside && interruptsCouldBeTaken(status))) return;
    LazyRegisters registers(uc_);
    const RegisterReader reg = [this, &registers](int i) {
        // An ARM instruction that reads PC sees its own address plus 8: at index 4 of a block at
        // 0x100 that is 0x118.
        return i == 15 ? blockPc_ + 4 * accessIndex_ + 8 : registers(i);
    };
    const std::optional<TransferCompletion> done = completeTransfer(accessInstruction_, value, reg, status);
    if (!done) return;  // a block transfer or an unusual form: its block runs on
    split_ = Split{blockPc_ + 4 * (accessIndex_ + 1), *done};
    uc_emu_stop(uc_);
}

// Puts in the stop chosen by armExactStop, on one address only. Code translated before the hook
// existed does not call it, so the block's translation is dropped. Both are done here, while the
// engine is at rest.
void ArmCpu::beforeEngineStart() {
    if (!exactInstallPending_) return;
    exactInstallPending_ = false;
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&ArmCpu::exactStopHook), this, exactAt_,
                      exactAt_),
          "adding an exact stop");
    exactHook_ = hook;
    uc_ctl_remove_cache(uc_, exactBlock_, std::uint64_t{exactBlock_} + 4 * exactBlockSize_);
}

void ArmCpu::afterEngineReturn() {
    if (split_) {
        // The engine left right after the access, before the instruction's
        // own register effects: they are completed here.
        if (split_->completion.loadRegister) setReg(*split_->completion.loadRegister, split_->completion.loadValue);
        if (split_->completion.baseRegister) setReg(*split_->completion.baseRegister, split_->completion.baseValue);
        cutBlockAt(split_->resumeAt);
        resumePc_ = split_->resumeAt;
        split_.reset();
        enginePaused_ = true;
    }
    // Taken out after this start even if something else ended it before the stop was reached. The
    // translation is dropped again so that later passes run without the callback. The count drives
    // engineRenewalDue.
    if (exactHook_ && !exactInstallPending_) {
        uc_hook_del(uc_, *exactHook_);
        exactHook_.reset();
        uc_ctl_remove_cache(uc_, exactBlock_, std::uint64_t{exactBlock_} + 4 * exactBlockSize_);
        exactBlock_ = kNoBlock;
        exactReentry_ = false;
        ++exactStopsThisEngine_;
    }
}

// Moves the core through many passes of a waiting loop at once. The detector says how many whole
// iterations fit before the limit and how much each changes; registers and memory words are then
// moved by that step times the count, and the iterations are counted and charged as if they had
// run. The block at the head then runs normally.
void ArmCpu::skipLoop(std::uint32_t head) {
    CoreSnapshot core;
    void* values[15];
    for (int i = 0; i < 15; ++i) values[i] = &core.r[i];
    uc_reg_read_batch(uc_, const_cast<int*>(kGeneralRegisterIds), values, 15);
    core.r[15] = head;
    core.cpsr = cpsr();
    const CycleClock clock{scheduler_.now(), picosPerCycleQ32_, fractionQ32_, cyclesPerInstruction_};
    // Nothing may happen inside the skipped iterations: no event, no end of the run.
    const std::optional<LoopSkip> skip =
        detector_.examine(core, clock, std::min({scheduler_.nextDue(), runTarget_, kSkipHorizon}));
    if (!skip) return;
    const std::uint64_t k = skip->iterations;
    for (int i = 0; i < 15; ++i)
        if (skip->registerStep[i] != 0)
            setReg(i, core.r[i] + static_cast<std::uint32_t>(k * skip->registerStep[i]));
    for (const LoopSkip::MemoryStep& m : skip->memorySteps) {
        std::uint32_t value = 0;
        bus_.readMemory(m.address, &value, 4);
        value += static_cast<std::uint32_t>(k * m.step);
        bus_.writeMemory(m.address, &value, 4);
    }
    const std::uint64_t before = instructions_;
    for (const ExecutedBlock& b : skip->blocks) accountBlock(b.address, b.instructions, k);
    skippedInstructions_ += instructions_ - before;
    // The skipped iterations end before the next event: charging them runs none.
    chargeCycles(pendingCycles_);
    pendingCycles_ = 0;
}

// Example with one cycle per instruction: a block of 10 at 0x1000 with 2 charged, cut at 0x1010.
// Four ran, so 6 come off the instruction count and 2 cycles stay pending. The minimum keeps the
// subtraction from going below zero when more was charged than ran. An address outside the
// accounted block changes nothing.
void ArmCpu::cutBlockAt(std::uint32_t address) {
    // The block was accounted whole when it began; only the instructions
    // before `address` ran, and the rest runs (and is charged) on resuming.
    if (address >= blockPc_ && address - blockPc_ < blockInstructions_ * 4) {
        const std::uint64_t ran = (address - blockPc_) / 4;
        if (probe_)
            probe_->blockCut(blockPc_, static_cast<std::uint32_t>(blockInstructions_), static_cast<std::uint32_t>(ran));
        instructions_ -= blockInstructions_ - ran;
        pendingCycles_ = (ran - std::min(ran, chargedInBlock_)) * cyclesPerInstruction_;
        blockInstructions_ = ran;
    }
}

void ArmCpu::stopBefore(std::uint32_t address, StopReason reason) {
    cutBlockAt(address);
    stopAt(address, reason);
}

void ArmCpu::invalidateCode(std::uint32_t address, std::uint32_t length) {
    if (length == 0) return;
    locator_.forget();
    // Worked out in 64 bits and capped, so a range that reaches the top of the address space does
    // not wrap: 0xFFFFFFF0 with length 0x20 ends at 0x100000000.
    const std::uint64_t end = std::min<std::uint64_t>(std::uint64_t{address} + length, 0x100000000ull);
    check(uc_ctl_remove_cache(uc_, std::uint64_t{address}, end), "dropping translated code");
}

// Only the clock moves here; no instructions are counted. The CPSR masks are not looked at, so a
// wake request ends the sleep even with interrupts masked, and execution then goes on with the
// block at hand.
void ArmCpu::waitIdle(std::uint32_t address) {
    // The CPU clock is stopped: nothing executes, so jump from event to event
    // until one of them raises an interrupt request.
    while (!intc_.wakeRequest()) {
        const Picos next = scheduler_.nextDue();
        if (next >= runTarget_) {
            scheduler_.advanceTo(runTarget_);
            return stopAt(address, StopReason::TimeReached);
        }
        scheduler_.advanceTo(next);
    }
    idle_ = false;
    if (onWake_) onWake_();
}

// FIQ is tried first, as it has priority on ARM. The controller is told of an acceptance only once
// the mask bit allows it. LR gets the address of the block not yet run plus 4, because handlers
// return with LR - 4: for a block at 0x8000 LR is 0x8004. False lets the block run.
bool ArmCpu::takeInterrupt(std::uint32_t address) {
    const std::uint32_t status = cpsr();
    if (intc_.fiqLine() && !(status & psr::kFiqDisable)) {
        const IrqSource source = intc_.acknowledgeFiq();
        return enterException(ArmException::Fiq, address + 4, source);
    }
    if (intc_.irqLine() && !(status & psr::kIrqDisable)) {
        const auto ack = intc_.acknowledgeIrq();
        return enterException(ArmException::Irq, address + 4,
                              ack.vectored ? std::optional<IrqSource>(ack.source) : std::nullopt);
    }
    return false;
}

// Does what the core does on an exception, with the target taken from resolver_. With no target it
// records a fault unless one is already there, asks for a stop and returns false, leaving the
// registers untouched.
bool ArmCpu::enterException(ArmException exception, std::uint32_t returnAddress, std::optional<IrqSource> source) {
    const std::optional<std::uint32_t> target = resolver_ ? resolver_(exception, source) : std::nullopt;
    if (!target) {
        if (!diag_.hasFaults()) diag_.fault(std::string(exceptionName(exception)) + " with nowhere to go");
        stopRequested_ = true;
        return false;
    }
    const std::uint32_t old = cpsr();
    const ExceptionEntry entry = entryOf(exception);
    std::uint32_t next = (old & ~(psr::kModeMask | psr::kThumb)) | entry.mode | psr::kIrqDisable;
    if (entry.masksFiq) next |= psr::kFiqDisable;
    // Must come before SPSR and LR are written: both are banked by mode, and earlier writes would
    // land in the interrupted mode's copies. The old status was read above for the same reason.
    setCpsr(next);
    setSpsr(old);
    setReg(14, returnAddress);
    setPc(*target);  // last: this is what redirects the block
    ++exceptions_;
    if (probe_) probe_->exceptionEntered(*target, returnAddress - resumeOffsetOf(exception), scheduler_.now());
    // Charged together with whatever is pending when the handler's first block begins.
    pendingCycles_ += kExceptionEntryCycles;
    return true;
}

// Translates the engine's exception numbers and gives LR the value ARM handlers expect. For an
// instruction at 0x1000 that is 0x1004 after an SWI, undefined instruction or prefetch abort, and
// 0x1008 after a data abort.
void ArmCpu::interruptHook(uc_struct*, std::uint32_t intno, void* self) {
    auto* cpu = static_cast<ArmCpu*>(self);
    const std::uint32_t pc = cpu->pc();
    switch (intno) {
        case 2:  // SWI: PC already holds the next instruction
            cpu->enterException(ArmException::SoftwareInterrupt, pc, std::nullopt);
            break;
        case 1:
            cpu->enterException(ArmException::Undefined, pc + 4, std::nullopt);
            break;
        case 3:
            cpu->enterException(ArmException::PrefetchAbort, pc + 4, std::nullopt);
            break;
        case 4:
            cpu->enterException(ArmException::DataAbort, pc + 8, std::nullopt);
            break;
        default:
            cpu->diag_.fault("CPU raised exception number " + std::to_string(intno) + " that the core model does not know");
            cpu->stopRequested_ = true;
            break;
    }
    if (cpu->stopRequested_) uc_emu_stop(cpu->uc_);
}

bool ArmCpu::invalidInstructionHook(uc_struct*, void*) {
    // Let the engine stop: runUntil enters the undefined-instruction vector
    // with PC still at the offending instruction.
    return false;
}

// An access to nowhere ends the run with a fault; it does not become a data abort for the program.
// Returning false makes the engine stop with an error, and as the fault is already recorded,
// runUntil adds no general message of its own.
bool ArmCpu::unmappedHook(uc_struct*, int type, std::uint64_t address, int size, std::int64_t value, void* self) {
    auto* cpu = static_cast<ArmCpu*>(self);
    std::string what;
    switch (type) {
        case UC_MEM_READ_UNMAPPED: what = "read from unmapped address"; break;
        case UC_MEM_WRITE_UNMAPPED: what = "write to unmapped address"; break;
        case UC_MEM_FETCH_UNMAPPED: what = "instruction fetch from unmapped address"; break;
        case UC_MEM_WRITE_PROT: what = "write to ROM at"; break;
        case UC_MEM_FETCH_PROT: what = "instruction fetch from non-executable address"; break;
        default: what = "invalid access at"; break;
    }
    // Failed fetches are left out: no load or store in the current block made them, so there is
    // none to locate.
    if (cpu->running_ && (type == UC_MEM_READ_UNMAPPED || type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT)) {
        // Reported with the instruction that made the access.
        LazyRegisters registers(cpu->uc_);
        const RegisterReader reg = [&registers](int i) { return registers(i); };
        const bool write = type != UC_MEM_READ_UNMAPPED;
        const auto found = cpu->locator_.locate(static_cast<std::uint32_t>(address), static_cast<unsigned>(size), write,
                                                reg, [cpu] { return cpu->cpsr(); });
        cpu->accessPc_ = cpu->blockPc_ + 4 * found.index;
    }
    std::string text = what + " " + hex32(static_cast<std::uint32_t>(address)) + " (" + std::to_string(size * 8) + " bits";
    if (type == UC_MEM_WRITE_UNMAPPED || type == UC_MEM_WRITE_PROT)
        text += ", value " + hex32(static_cast<std::uint32_t>(value));
    cpu->diag_.fault(text + ")");
    cpu->stopRequested_ = true;
    return false;
}

// resumePc_, not the engine's PC, says where the next run starts. Setting the reason is what makes
// runUntil leave its loop.
void ArmCpu::stopAt(std::uint32_t address, StopReason reason) {
    resumePc_ = address;
    stopReason_ = debug_.reasonFor(reason);
    uc_emu_stop(uc_);
}

StopReason ArmCpu::runUntil(Picos until) {
    runTarget_ = until;
    stopReason_.reset();
    stopRequested_ = false;
    debug_.runStarts(resumePc_);
    while (!stopReason_) {
        if (diag_.stopRequested()) {
            stopReason_ = StopReason::Fault;
            break;
        }
        if (scheduler_.now() >= until && !idle_) {
            stopReason_ = StopReason::TimeReached;
            break;
        }
        // Done before the start address is put together, since that reads CPSR from the engine.
        if (engineRenewalDue()) renewEngine();
        // Bit 0 of the start address tells Unicorn to begin in Thumb state.
        const std::uint64_t begin = resumePc_ | ((cpsr() & psr::kThumb) ? 1u : 0u);
        beforeEngineStart();
        enginePaused_ = false;
        running_ = true;
        const uc_err err = uc_emu_start(uc_, begin, kNoEndAddress, 0, 0);
        running_ = false;
        afterEngineReturn();
        if (stopReason_) break;
        // Whoever paused the engine has already set resumePc_, so the engine's PC is not read here
        // as it is below.
        if (enginePaused_ && err == UC_ERR_OK && !stopRequested_) continue;
        if (err == UC_ERR_INSN_INVALID) {
            const std::uint32_t at = pc();
            resumePc_ = at;
            if (!enterException(ArmException::Undefined, at + 4, std::nullopt)) {
                stopReason_ = StopReason::Fault;
                break;
            }
            resumePc_ = pc();
            continue;
        }
        resumePc_ = pc();
        if (err != UC_ERR_OK || stopRequested_) {
            if (!diag_.hasFaults()) diag_.fault(std::string("CPU stopped: ") + uc_strerror(err));
            stopReason_ = StopReason::Fault;
        }
        // A SWI entry that stopped the engine without a reason resumes at the vector.
    }
    // An exact stop armed just before the run ended is armed again by the
    // block hook when the board goes on: nothing of it outlives the run.
    if (!exactHook_) {
        exactInstallPending_ = false;
        exactReentry_ = false;
        exactBlock_ = kNoBlock;
    }
    debug_.runEnded(*stopReason_, resumePc_);
    return *stopReason_;
}

// Runs a function of the program from the host: arguments go in R0 to R3, and LR points at an
// address where onBlock recognises the return. On any other ending the registers are not put back
// and the trap stays set, so a later runUntil can still end with CallReturned.
std::optional<std::uint32_t> ArmCpu::call(std::uint32_t address, std::span<const std::uint32_t> args, Picos timeout,
                                          StopReason* reasonOut) {
    if (args.size() > 4) throw std::invalid_argument("host calls take at most four arguments");
    std::array<std::uint32_t, 16> saved{};
    for (int i = 0; i < 16; ++i) saved[i] = reg(i);
    // stopAt moves only resumePc_, so after a stop the engine's PC may not be where the
    // interrupted code goes on.
    saved[15] = resumePc_;
    const std::uint32_t savedCpsr = cpsr();

    for (std::size_t i = 0; i < args.size(); ++i) setReg(static_cast<int>(i), args[i]);
    setReg(14, kCallTrap);
    resumePc_ = address;
    callTrap_ = kCallTrap;
    callActive_ = true;
    const StopReason reason = runUntil(scheduler_.now() + timeout);
    if (reasonOut != nullptr) *reasonOut = reason;
    if (reason != StopReason::CallReturned) return std::nullopt;  // left where it is, still armed

    callActive_ = false;
    // Read before the registers are restored, which overwrites R0.
    const std::uint32_t result = reg(0);
    // Like a real call: the mode and the interrupt masks the function leaves
    // stay in force; the interrupted code gets its condition flags back.
    setCpsr((savedCpsr & kConditionFlags) | (cpsr() & ~kConditionFlags));
    for (int i = 0; i < 15; ++i) setReg(i, saved[i]);
    resumePc_ = saved[15];
    setPc(resumePc_);
    return result;
}

// Reads the copy that belongs to the current mode; R8 to R14 can differ between modes, and
// bankedReg reaches the others. An index outside 0 to 15 throws.
std::uint32_t ArmCpu::reg(int index) const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, regId(index), &value);
    return value;
}

void ArmCpu::setReg(int index, std::uint32_t value) { uc_reg_write(uc_, regId(index), &value); }

std::uint32_t ArmCpu::pc() const { return reg(15); }

// Inside a hook the write redirects the running engine. Between runs resumePc_ has to follow, or
// the next start would ignore the new value.
void ArmCpu::setPc(std::uint32_t value) {
    uc_reg_write(uc_, UC_ARM_REG_PC, &value);
    if (!running_) resumePc_ = value;
}

std::uint32_t ArmCpu::cpsr() const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, UC_ARM_REG_CPSR, &value);
    return value;
}

void ArmCpu::setCpsr(std::uint32_t value) { uc_reg_write(uc_, UC_ARM_REG_CPSR, &value); }

std::uint32_t ArmCpu::spsr() const {
    std::uint32_t value = 0;
    uc_reg_read(uc_, UC_ARM_REG_SPSR, &value);
    return value;
}

void ArmCpu::setSpsr(std::uint32_t value) { uc_reg_write(uc_, UC_ARM_REG_SPSR, &value); }

// Switches the mode bits for a moment to reach another mode's copy, and puts the whole CPSR back
// before returning, which is why it can be const. A negative index means that mode's SPSR.
std::uint32_t ArmCpu::bankedReg(std::uint32_t mode, int index) const {
    auto* self = const_cast<ArmCpu*>(this);
    const std::uint32_t saved = cpsr();
    self->setCpsr((saved & ~psr::kModeMask) | mode);
    const std::uint32_t value = index < 0 ? spsr() : reg(index);
    self->setCpsr(saved);
    return value;
}

// The same switch for writing. A register that the mode does not bank is shared, so writing it
// here changes the current mode's value as well.
void ArmCpu::setBankedReg(std::uint32_t mode, int index, std::uint32_t value) {
    const std::uint32_t saved = cpsr();
    setCpsr((saved & ~psr::kModeMask) | mode);
    if (index < 0)
        setSpsr(value);
    else
        setReg(index, value);
    setCpsr(saved);
}

}  // namespace vuzo
