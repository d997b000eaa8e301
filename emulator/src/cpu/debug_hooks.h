// The debugger's hold on the core: breakpoints, single steps and data
// watchpoints, as Unicorn hooks that exist only while they are set, so a
// run without a debugger pays nothing for them. A breakpoint at a block
// start is caught by the CPU's block hook (see atBlock), one inside a block
// by a code hook limited to its address, and a step installs a code hook for
// that step only. A run never stops at the breakpoint it resumes from.
//
// Watchpoints see the CPU's own loads and stores (RAM, ROM and device
// registers alike; DMA and host accesses through the bus are not seen). In
// ARM state the run stops before the accessing instruction, memory
// untouched, as a debugger with non-steppable watchpoints (gdb on ARM)
// expects: while any watchpoint is set a code hook decodes every
// instruction before it runs and predicts its accesses. A run that resumes
// from such a stop executes that instruction first, and a step always
// executes its instruction; the access is then not reported. In Thumb state
// (which the firmware never uses) memory hooks on the watched ranges record
// the access and the run stops after the instruction, as does a step over
// it; those hooks send every load and store through Unicorn's slow path
// while watching. Everything goes with the last watchpoint.
//
// A debugger inserts and removes breakpoints and watchpoints one at a time,
// all of them around every stop: each change only updates the lists, and
// the engine's hooks are brought in line with them when the next run
// starts, for the addresses that changed. So one insert or removal costs
// the same however many are set, and a stop that takes them all out and
// puts them back costs the engine nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cpu/stop_reason.h"

struct uc_struct;

namespace vuzo {

class ArmCpu;
class Bus;

enum class WatchKind { Write, Read, Access };

struct Watchpoint {
    std::uint32_t address;
    std::uint32_t length;  // at least 1; the range must not wrap past 0xFFFFFFFF
    WatchKind kind;
    bool operator==(const Watchpoint&) const = default;
    auto operator<=>(const Watchpoint&) const = default;
};

// The access that ended a run with StopReason::Watchpoint.
struct WatchHit {
    WatchKind kind;          // the kind of the watchpoint that fired
    std::uint32_t address;   // first watched byte the access touched
};

class DebugHooks {
public:
    DebugHooks(ArmCpu& cpu, const Bus& bus) : cpu_(cpu), bus_(bus) {}
    void attach(uc_struct* uc) { uc_ = uc; }
    DebugHooks(const DebugHooks&) = delete;
    DebugHooks& operator=(const DebugHooks&) = delete;

    // Each returns false if it changed nothing (set already, or not set).
    bool insertBreakpoint(std::uint32_t address);
    bool removeBreakpoint(std::uint32_t address);
    // Exactly these, whatever was set before.
    void setBreakpoints(const std::vector<std::uint32_t>& addresses);
    void requestStep() { stepPending_ = true; }
    // Throw std::invalid_argument for an empty range or one past 0xFFFFFFFF.
    bool insertWatchpoint(const Watchpoint& watchpoint);
    bool removeWatchpoint(const Watchpoint& watchpoint);
    void setWatchpoints(const std::vector<Watchpoint>& watchpoints);
    std::optional<WatchHit> watchHit() const { return watchHit_; }

    // A breakpoint or watchpoint is set, or a step runs: the CPU then asks at
    // every block, and skips no busy wait.
    bool active() const { return active_; }
    // Whether any hook of the debugger's is in the engine now (or is due at the next run).
    bool holdsEngineHooks() const {
        return active_ || stepPending_ || !breakpointHooks_.empty() || !breakpointsChanged_.empty() ||
               watchAccessHook_ || watchCodeHook_ || watchHooksStale_;
    }

    // The CPU's run starting at `resumeAddress`, and its end with `reason`.
    void runStarts(std::uint32_t resumeAddress);
    void runEnded(StopReason reason, std::uint32_t resumeAddress);

    // At the start of the block at `address`: a Thumb access recorded by the
    // previous instruction is pending (stop before anything else happens).
    bool watchHitPending() const { return watchHit_.has_value(); }
    // ... a breakpoint or the end of a step is there: stop.
    bool breaksAt(std::uint32_t address);
    // A step or breakpoint that ends right after a watched Thumb access reports the access.
    StopReason reasonFor(StopReason reason) const {
        return reason == StopReason::Breakpoint && watchHit_ ? StopReason::Watchpoint : reason;
    }

private:
    static void breakpointHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void stepHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void watchCodeHook(uc_struct* uc, std::uint64_t address, std::uint32_t size, void* self);
    static void watchAccessHook(uc_struct* uc, int type, std::uint64_t address, int size, std::int64_t value,
                                void* self);
    std::optional<WatchHit> watchedByte(std::uint32_t first, std::uint32_t length, bool write) const;
    std::uint32_t instructionAt(std::uint32_t address) const;
    void updateBreakpointHooks();
    void updateWatchHooks();
    void beginStep(std::uint32_t resumeAddress);
    void endStep(std::uint32_t resumeAddress);
    void updateActive() { active_ = !breakpoints_.empty() || stepping_ || !watchpoints_.empty(); }

    ArmCpu& cpu_;
    uc_struct* uc_ = nullptr;
    const Bus& bus_;

    std::unordered_set<std::uint32_t> breakpoints_;
    // Code hooks for breakpoints inside blocks, by address, and the
    // addresses whose breakpoint came or went since they were last made.
    std::unordered_map<std::uint32_t, std::size_t> breakpointHooks_;
    std::vector<std::uint32_t> breakpointsChanged_;
    bool active_ = false;
    bool firstBlockOfRun_ = false;
    bool stepPending_ = false;
    bool stepping_ = false;
    unsigned stepInstructions_ = 0;
    std::uint32_t stepStart_ = 0;
    std::size_t stepHook_ = 0;
    std::uint32_t runStart_ = 0;
    bool runStartPassed_ = false;
    std::set<Watchpoint> watchpoints_;
    // One memory hook over every watched range, for Thumb code, and the
    // range it covers.
    std::optional<std::size_t> watchAccessHook_;
    std::uint64_t watchAccessBegin_ = 0, watchAccessEnd_ = 0;
    std::optional<std::size_t> watchCodeHook_;   // installed while watchpoints are set
    bool watchHooksStale_ = false;               // the list changed since the hooks were made
    std::optional<WatchHit> watchHit_;
    std::optional<std::uint32_t> watchStoppedAt_;  // the instruction the last watchpoint stop came before
    bool watchResumeFirst_ = false;                // the run resumes from that stop
    bool thumbInstruction_ = false;                // the instruction now executing
};

}  // namespace vuzo
