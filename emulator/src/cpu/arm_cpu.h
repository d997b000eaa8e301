// The ARM7TDMI core on Unicorn's ARMv4T model (TI925T), so that an ARMv5
// instruction is undefined as on the real chip. Time comes from executed
// instructions only: each instruction costs a fixed number of MCLK cycles
// (kDefaultCyclesPerInstruction, see there), converted to picoseconds at the
// MCLK that the clock block reports and accumulated without rounding drift.
//
// One block hook does all the bookkeeping: it charges the block that has just
// run, lets due events happen, takes a pending IRQ or FIQ at the block
// boundary the way the core does (banked LR and SPSR, mode, I/F masked), and
// ends the run when asked to. Exceptions raised by instructions (SWI,
// undefined instruction) are entered the same way; where the core continues
// after entry (the vector) is decided by the board through a resolver, since
// on this board the monitor's ROM routes every vector through a RAM table.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "chip/clocks.h"
#include "chip/interrupt_source.h"
#include "core/instrument_events.h"
#include "core/scheduler.h"
#include "core/time.h"
#include "cpu/busy_wait_detector.h"
#include "cpu/cpu_state.h"
#include "cpu/debug_hooks.h"
#include "cpu/device_access_locator.h"
#include "cpu/exceptions.h"
#include "cpu/stop_reason.h"

struct uc_struct;

namespace vuzo {

class Bus;
class Scheduler;
class Diagnostics;
class InterruptController;
class Clocks;

// An uncached ARM7TDMI fetching from 16-bit SDRAM: every fetch and data
// access takes several bus cycles. Four cycles an instruction makes the
// firmware's delay loop (7 instructions an iteration at -Os) take 0.44 s for
// a million iterations at 64 MHz, the "about 0.4 s" the board shows.
inline constexpr unsigned kDefaultCyclesPerInstruction = 4;

class ArmCpu : public ClockListener {
public:
    // Where the core continues after entering `exception` (for an IRQ in
    // vectored mode, `source` names the request); nullopt: nowhere to go,
    // which ends the run with a fault.
    using VectorResolver =
        std::function<std::optional<std::uint32_t>(ArmException exception, std::optional<IrqSource> source)>;

    ArmCpu(Bus& bus, Scheduler& scheduler, Diagnostics& diag, InterruptController& intc, Clocks& clocks);
    ~ArmCpu() override;
    ArmCpu(const ArmCpu&) = delete;
    ArmCpu& operator=(const ArmCpu&) = delete;

    // Maps the bus's memories and device windows; call once, after every
    // device window has been attached.
    void mapMemory();
    void setInternalRamVisible(bool visible);

    void setVectorResolver(VectorResolver resolver) { resolver_ = std::move(resolver); }
    void setCyclesPerInstruction(unsigned cycles) {
        cyclesPerInstruction_ = cycles;
        ratedHz_ = 0;
        updateClockRate();
    }
    unsigned cyclesPerInstruction() const { return cyclesPerInstruction_; }

    // Runs until emulated time reaches `until` (at the first instruction
    // boundary at or after it; with exact timing off, the first block
    // boundary), a fault, a returned call or an external stop.
    StopReason runUntil(Picos until);
    // Safe from another thread or a signal handler.
    void requestExternalStop() { externalStop_.store(true, std::memory_order_relaxed); }
    bool externalStopRequested() const { return externalStop_.load(std::memory_order_relaxed); }

    // Calls the function at `address` with up to four arguments in R0..R3,
    // through the emulated CPU in the current mode, and returns R0. The
    // registers and condition flags are restored afterwards, so a running
    // program is not disturbed; the mode and interrupt masks stay as the
    // function left them. nullopt if the call did not return within
    // `timeout`: the CPU is then left inside the function, and a later
    // return ends the run that reaches it.
    std::optional<std::uint32_t> call(std::uint32_t address, std::span<const std::uint32_t> args, Picos timeout,
                                      StopReason* reason = nullptr);

    // Stalls the core (PLL lock): time passes without instructions.
    void stall(Picos duration);
    Bus& bus() { return bus_; }
    // The clock block stopped the CPU clock (IDLE); an interrupt request wakes it.
    void enterIdle() { idle_ = true; }
    bool idle() const { return idle_; }
    void setWakeHandler(std::function<void()> handler) { onWake_ = std::move(handler); }

    std::uint32_t reg(int index) const;  // R0..R15
    void setReg(int index, std::uint32_t value);
    std::uint32_t pc() const;
    void setPc(std::uint32_t value);
    std::uint32_t cpsr() const;
    void setCpsr(std::uint32_t value);
    std::uint32_t spsr() const;
    void setSpsr(std::uint32_t value);
    // A banked register (13 = SP, 14 = LR, or -1 for SPSR) of another mode.
    std::uint32_t bankedReg(std::uint32_t mode, int index) const;
    void setBankedReg(std::uint32_t mode, int index, std::uint32_t value);

    // Where the board will resume: the next instruction of the stopped run.
    std::uint32_t resumeAddress() const { return resumePc_; }
    // Where the next run starts (a debugger writing PC).
    void setResumeAddress(std::uint32_t address) {
        resumePc_ = address;
        setPc(address);
    }
    // The instruction that accesses report: during a device access its own
    // address, otherwise the start of the basic block being executed.
    const std::uint32_t* currentBlockPc() const { return &accessPc_; }

    // Interrupts taken at the instruction boundary their event falls on, and
    // device accesses at the time of their own instruction; on by default.
    // Off, both happen at block boundaries, as the engine runs blocks whole.
    void setExactTiming(bool on) { exactTiming_ = on; }
    bool exactTiming() const { return exactTiming_; }

    // Debugger support, free while unused (see DebugHooks). A stop inside a
    // block charges only the instructions that ran, so stopping and stepping
    // leave emulated time as a run without them would have it.
    void setBreakpoints(const std::vector<std::uint32_t>& addresses) { debug_.setBreakpoints(addresses); }
    // One in or out, at a cost that does not grow with how many are set.
    bool insertBreakpoint(std::uint32_t address) { return debug_.insertBreakpoint(address); }
    bool removeBreakpoint(std::uint32_t address) { return debug_.removeBreakpoint(address); }
    // The next runUntil executes one instruction (or enters an exception)
    // and stops with StopReason::Breakpoint.
    void requestStep() { debug_.requestStep(); }
    // In ARM state the run stops before the accessing instruction, memory
    // untouched; in Thumb state after it.
    void setWatchpoints(const std::vector<Watchpoint>& watchpoints) { debug_.setWatchpoints(watchpoints); }
    bool insertWatchpoint(const Watchpoint& watchpoint) { return debug_.insertWatchpoint(watchpoint); }
    bool removeWatchpoint(const Watchpoint& watchpoint) { return debug_.removeWatchpoint(watchpoint); }
    // Of the last run, if it stopped with StopReason::Watchpoint.
    std::optional<WatchHit> watchHit() const { return debug_.watchHit(); }

    // Code at [address, +length) was changed behind the CPU's back (a
    // debugger writing memory): forget its translations so the new
    // instructions run.
    void invalidateCode(std::uint32_t address, std::uint32_t length);

    // Busy waits (see BusyWaitDetector) are applied whole iterations at a
    // time, never while a breakpoint, watchpoint or step is set; on by
    // default. Off, every instruction runs: the outputs are the same.
    void setBusyWaitSkipping(bool on) { skipWaits_ = on; }
    bool busyWaitSkipping() const { return skipWaits_; }
    // Of instructionsExecuted(), those applied by skipping.
    std::uint64_t instructionsSkipped() const { return skippedInstructions_; }

    std::uint64_t instructionsExecuted() const { return instructions_; }
    // Instruments (profiler, coverage) told of every block and exception entry; null: none.
    void setExecutionProbe(ExecutionProbe* probe) { probe_ = probe; }
    std::uint64_t exceptionsTaken() const { return exceptions_; }

    // The board's power-on: core in SVC mode with IRQ and FIQ masked, at `entry`.
    void resetCore(std::uint32_t entry);

    // Between runs only (see cpu/arm_cpu_state.cpp). Loading forgets what
    // was translated and what the busy-wait detector learnt (so the count
    // of skipped instructions is the detector's since then), and takes the
    // clock rate from the clock block, which must be loaded first.
    CpuState savedState() const;
    void restoreState(const CpuState& state);

    // Unicorn 2.0.1 never reuses the space of dropped translations in its
    // code buffer, short of a flush that makes the whole gigabyte buffer
    // resident, and every exact stop translates its block twice: so after
    // this many exact stops the engine is closed and opened afresh, between
    // blocks, with the same core, memory and hooks. Nothing the board does
    // depends on what the engine has translated.
    static constexpr std::uint64_t kExactStopsPerEngine = 5'000;
    void setExactStopsPerEngine(std::uint64_t stops) { exactStopsPerEngine_ = stops == 0 ? 1 : stops; }
    std::uint64_t engineRenewals() const { return engineRenewals_; }

    struct WindowBinding;  // a device window as the MMIO callbacks see it

private:
    static void blockHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void interruptHook(uc_struct* uc, std::uint32_t intno, void* self);
    static bool invalidInstructionHook(uc_struct* uc, void* self);
    static bool unmappedHook(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value, void* self);
    static void exactStopHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    static std::uint64_t sfrReadHook(uc_struct* uc, std::uint64_t offset, unsigned size, void* self);
    static void sfrWriteHook(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* self);
    static std::uint64_t windowReadHook(uc_struct* uc, std::uint64_t offset, unsigned size, void* binding);
    static void windowWriteHook(uc_struct* uc, std::uint64_t offset, unsigned size, std::uint64_t value, void* binding);

    friend class DebugHooks;  // stops the run from its hooks
    void onBlock(std::uint32_t address, std::uint32_t size);
    // Every block that runs is accounted here: once as it begins, or
    // `times` at once for the iterations of a skipped loop, each of its
    // blocks in the loop's order; the execution probe hears of both alike.
    void accountBlock(std::uint32_t address, std::uint32_t instructions, std::uint64_t times) {
        instructions_ += std::uint64_t{instructions} * times;
        pendingCycles_ += std::uint64_t{instructions} * times * cyclesPerInstruction_;
        if (probe_) probe_->blockExecuted(address, instructions, times, scheduler_.now());
    }
    void skipLoop(std::uint32_t head);
    // Board time after `instructions` more of the running block, none charged.
    Picos timeAfter(std::uint64_t instructions) const;
    // Whether an interrupt request could reach the core in its present state.
    bool interruptsCouldBeTaken(std::uint32_t status) const;
    bool interruptTakeable(std::uint32_t status) const;
    // Arms a stop at the boundary inside the block at `address` where the
    // next event falls, if there is one; true if the engine was paused for it.
    // Asked only where exactStopMayBeDue(instructions) holds.
    bool armExactStop(std::uint32_t address, std::uint32_t instructions);
    // Most blocks end long before anything is due: one compare tells, without a call.
    bool exactStopMayBeDue(std::uint32_t instructions) const {
        return exactTiming_ && instructions >= 2 &&
               std::min(runTarget_, scheduler_.nextDue()) - scheduler_.now() <=
                   (instructions - 1) * picosPerInstructionCeil_;
    }
    void deviceAccessBegins(std::uint32_t address, unsigned size, bool write);
    void deviceAccessEnds(std::uint32_t value);
    // Leaves the engine at `address` to go on from there in the same run.
    void pauseEngineAt(std::uint32_t address);
    // The block runs only up to `address`: the rest is not accounted.
    void cutBlockAt(std::uint32_t address);
    // Between two starts of the engine: the exact stop's hook, a split access.
    void beforeEngineStart();
    void afterEngineReturn();
    void chargeCycles(std::uint64_t cycles);
    void waitIdle(std::uint32_t address);
    bool takeInterrupt(std::uint32_t address);
    bool enterException(ArmException exception, std::uint32_t returnAddress, std::optional<IrqSource> source);
    void stopAt(std::uint32_t address, StopReason reason);
    // A stop from a code hook, inside the block now executing.
    void stopBefore(std::uint32_t address, StopReason reason);
    void updateClockRate();
    void clockChanged() override { updateClockRate(); }
    void openEngine();
    bool engineRenewalDue() const;
    void renewEngine();
    void restoreRegisters(const CpuState& state);

    std::vector<std::unique_ptr<WindowBinding>> windowBindings_;
    uc_struct* uc_ = nullptr;
    Bus& bus_;
    Scheduler& scheduler_;
    Diagnostics& diag_;
    InterruptController& intc_;
    Clocks& clocks_;
    VectorResolver resolver_;
    std::function<void()> onWake_;
    ExecutionProbe* probe_ = nullptr;

    unsigned cyclesPerInstruction_ = kDefaultCyclesPerInstruction;
    std::uint64_t pendingCycles_ = 0;   // cost of the block now executing
    std::uint32_t ratedHz_ = 0;         // MCLK the Q32 factor was computed for
    std::uint64_t picosPerCycleQ32_ = 0;
    std::uint64_t picosPerInstructionCeil_ = 0;  // a bound on an instruction's time, for a quick test
    std::uint64_t fractionQ32_ = 0;     // sub-picosecond remainder carried forward

    std::uint32_t blockPc_ = 0;
    std::uint32_t accessPc_ = 0;
    std::uint64_t blockInstructions_ = 0;  // of the block now executing, charged when it began
    std::uint64_t chargedInBlock_ = 0;     // of those, the ones whose time has already passed

    // Exact timing: a device access located in its block, the split of a
    // block after an access that lets an interrupt in, and a stop at an
    // instruction boundary by a code hook on it, installed for one start of
    // the engine.
    bool exactTiming_ = true;
    DeviceAccessLocator locator_{bus_};
    bool inDeviceAccess_ = false;
    std::uint32_t accessIndex_ = 0;
    std::uint32_t accessInstruction_ = 0;
    struct Split {
        std::uint32_t resumeAt;
        TransferCompletion completion;
    };
    std::optional<Split> split_;
    bool enginePaused_ = false;
    static constexpr std::uint32_t kNoBlock = 1;  // odd: never a block in ARM state
    std::uint32_t exactBlock_ = kNoBlock;       // the block re-entered for an armed stop
    std::uint32_t exactBlockSize_ = 0;
    std::uint32_t exactAt_ = 0;
    bool exactReentry_ = false;
    bool exactInstallPending_ = false;
    std::optional<std::size_t> exactHook_;
    std::uint64_t exactStopsThisEngine_ = 0;
    std::uint64_t exactStopsPerEngine_ = kExactStopsPerEngine;
    std::uint64_t engineRenewals_ = 0;
    std::optional<bool> internalRamPending_;    // a remap asked for inside a device access
    std::uint32_t resumePc_ = 0;
    std::uint64_t instructions_ = 0;
    std::uint64_t exceptions_ = 0;
    std::uint64_t skippedInstructions_ = 0;
    bool idle_ = false;
    bool skipWaits_ = true;
    BusyWaitDetector detector_{bus_};
    bool internalRamMapped_ = false;

    // Run control.
    bool running_ = false;
    bool stopRequested_ = false;
    std::optional<StopReason> stopReason_;
    std::atomic<bool> externalStop_{false};
    Picos runTarget_ = 0;
    std::uint32_t callTrap_ = 0;
    bool callActive_ = false;
    Picos pendingStall_ = 0;

    DebugHooks debug_{*this, bus_};
};

}  // namespace vuzo
