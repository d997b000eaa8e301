#include "cpu/debug_hooks.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "bus/bus.h"
#include "core/diagnostics.h"
#include "cpu/arm_cpu.h"
#include "cpu/arm_memory_access.h"

namespace vuzo {

namespace {

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
}

}  // namespace

void DebugHooks::runStarts(std::uint32_t resumeAddress) {
    firstBlockOfRun_ = true;
    runStart_ = resumeAddress;
    runStartPassed_ = false;
    watchResumeFirst_ = watchStoppedAt_ == resumeAddress;
    watchStoppedAt_.reset();
    watchHit_.reset();
    if (!breakpointsChanged_.empty()) updateBreakpointHooks();
    if (watchHooksStale_) updateWatchHooks();
    if (stepPending_) beginStep(resumeAddress);
}

void DebugHooks::runEnded(StopReason reason, std::uint32_t resumeAddress) {
    if (stepping_) endStep(resumeAddress);
    if (reason != StopReason::Watchpoint) watchHit_.reset();
}

bool DebugHooks::breaksAt(std::uint32_t address) {
    const bool first = firstBlockOfRun_;
    firstBlockOfRun_ = false;
    if (first) return false;
    if (stepping_ || breakpoints_.contains(address)) {
        cpu_.stopAt(address, StopReason::Breakpoint);
        return true;
    }
    return false;
}

bool DebugHooks::insertBreakpoint(std::uint32_t address) {
    if (!breakpoints_.insert(address).second) return false;
    breakpointsChanged_.push_back(address);
    updateActive();
    return true;
}

bool DebugHooks::removeBreakpoint(std::uint32_t address) {
    if (breakpoints_.erase(address) == 0) return false;
    breakpointsChanged_.push_back(address);
    updateActive();
    return true;
}

void DebugHooks::setBreakpoints(const std::vector<std::uint32_t>& addresses) {
    const std::unordered_set<std::uint32_t> wanted(addresses.begin(), addresses.end());
    for (auto it = breakpoints_.begin(); it != breakpoints_.end();) {
        if (wanted.contains(*it)) {
            ++it;
            continue;
        }
        breakpointsChanged_.push_back(*it);
        it = breakpoints_.erase(it);
    }
    for (std::uint32_t address : wanted) insertBreakpoint(address);
    updateActive();
}

void DebugHooks::updateBreakpointHooks() {
    // A block start is caught by the block hook; an address inside a block
    // needs a code hook of its own, limited to that one instruction. Either
    // way the block there is translated again, with or without the hook.
    for (std::uint32_t address : breakpointsChanged_) {
        const bool wanted = breakpoints_.contains(address);
        const auto installed = breakpointHooks_.find(address);
        if (wanted == (installed != breakpointHooks_.end())) continue;
        if (wanted) {
            uc_hook hook;
            check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&DebugHooks::breakpointHook), this,
                              address, address),
                  "adding a breakpoint hook");
            breakpointHooks_.emplace(address, hook);
        } else {
            uc_hook_del(uc_, installed->second);
            breakpointHooks_.erase(installed);
        }
        uc_ctl_remove_cache(uc_, address, address + 4);
    }
    breakpointsChanged_.clear();
}

void DebugHooks::breakpointHook(uc_struct*, std::uint64_t address, std::uint32_t, void* self) {
    auto& hooks = *static_cast<DebugHooks*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    if (at == hooks.runStart_ && !hooks.runStartPassed_) {
        hooks.runStartPassed_ = true;  // the breakpoint the run resumes from
        return;
    }
    hooks.cpu_.stopBefore(at, StopReason::Breakpoint);
}

void DebugHooks::stepHook(uc_struct*, std::uint64_t address, std::uint32_t, void* self) {
    auto& hooks = *static_cast<DebugHooks*>(self);
    // Called before each instruction: the second one is where the step ends.
    if (++hooks.stepInstructions_ >= 2) hooks.cpu_.stopBefore(static_cast<std::uint32_t>(address), StopReason::Breakpoint);
}

void DebugHooks::beginStep(std::uint32_t resumeAddress) {
    stepPending_ = false;
    stepping_ = true;
    active_ = true;
    stepInstructions_ = 0;
    stepStart_ = resumeAddress;
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&DebugHooks::stepHook), this, 1, 0),
          "adding the step hook");
    stepHook_ = hook;
    // The block at the resume address may have been translated without the hook.
    uc_ctl_remove_cache(uc_, stepStart_, stepStart_ + 4);
}

void DebugHooks::endStep(std::uint32_t resumeAddress) {
    uc_hook_del(uc_, stepHook_);
    stepping_ = false;
    updateActive();
    // Keep blocks translated with the hook out of the normal run.
    uc_ctl_remove_cache(uc_, stepStart_, stepStart_ + 4);
    uc_ctl_remove_cache(uc_, resumeAddress, resumeAddress + 4);
}

namespace {

void checkRange(const Watchpoint& w) {
    if (w.length == 0 || std::uint64_t{w.address} + w.length > 0x100000000ull)
        throw std::invalid_argument("watchpoint range at " + hex32(w.address));
}

}  // namespace

bool DebugHooks::insertWatchpoint(const Watchpoint& watchpoint) {
    checkRange(watchpoint);
    if (!watchpoints_.insert(watchpoint).second) return false;
    watchHit_.reset();
    watchHooksStale_ = true;  // brought in line when the next run starts
    updateActive();
    return true;
}

bool DebugHooks::removeWatchpoint(const Watchpoint& watchpoint) {
    if (watchpoints_.erase(watchpoint) == 0) return false;
    watchHit_.reset();
    watchHooksStale_ = true;
    updateActive();
    return true;
}

void DebugHooks::setWatchpoints(const std::vector<Watchpoint>& watchpoints) {
    for (const Watchpoint& w : watchpoints) checkRange(w);
    std::set<Watchpoint> wanted(watchpoints.begin(), watchpoints.end());
    if (wanted == watchpoints_) return;
    watchpoints_ = std::move(wanted);
    watchHit_.reset();
    watchHooksStale_ = true;
    updateActive();
}

void DebugHooks::updateWatchHooks() {
    watchHooksStale_ = false;
    // Thumb code only: one hook over all the watched ranges (any memory hook
    // sends every access through the engine's slow path, wherever it
    // watches), which finds the watchpoint itself. Unicorn matches a hook's
    // range against the first byte of an access, so it begins early enough
    // to see a word access that ends inside a range.
    std::uint64_t begin = 0, end = 0;
    if (!watchpoints_.empty()) {
        begin = UINT64_MAX;
        for (const Watchpoint& w : watchpoints_) {
            begin = std::min<std::uint64_t>(begin, w.address >= 3 ? w.address - 3 : 0);
            end = std::max<std::uint64_t>(end, std::uint64_t{w.address} + w.length - 1);
        }
    }
    const bool sameRange = watchAccessHook_ && begin == watchAccessBegin_ && end == watchAccessEnd_;
    if (watchAccessHook_ && (!sameRange || watchpoints_.empty())) {
        uc_hook_del(uc_, *watchAccessHook_);
        watchAccessHook_.reset();
    }
    if (!watchpoints_.empty() && !watchAccessHook_) {
        uc_hook hook;
        check(uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                          reinterpret_cast<void*>(&DebugHooks::watchAccessHook), this, begin, end),
              "adding a watchpoint hook");
        watchAccessHook_ = hook;
        watchAccessBegin_ = begin;
        watchAccessEnd_ = end;
    }
    // The code hook comes with the first watchpoint and goes with the last.
    // A debugger takes its watchpoints out at every stop and puts them back
    // before it resumes, so this runs only when the run starts, with the
    // list as the debugger left it: the list's changes in between cost
    // nothing.
    const bool wanted = !watchpoints_.empty();
    if (wanted == watchCodeHook_.has_value()) return;
    if (wanted) {
        uc_hook hook;
        check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&DebugHooks::watchCodeHook), this, 1, 0),
              "adding the watchpoint code hook");
        watchCodeHook_ = hook;
    } else {
        uc_hook_del(uc_, *watchCodeHook_);
        watchCodeHook_.reset();
    }
    // Hooks apply to code translated after them: retranslate everything, so
    // that code which has run already is watched, and runs at full speed
    // again once the last watchpoint is gone. Dropped memory by memory (the
    // engine takes a range inside one), not by the engine's flush: 2.0.1's
    // flush touches its whole code buffer (over a second, and a gigabyte
    // resident).
    using namespace memory_map;
    for (const auto& [base, size] : {std::pair{kRomBase, kRomSize}, std::pair{kRamBase, kRamSize},
                                     std::pair{kInternalRamBase, kInternalRamSize}})
        check(uc_ctl_remove_cache(uc_, base, std::uint64_t{base} + size), "dropping translated code");
}

std::optional<WatchHit> DebugHooks::watchedByte(std::uint32_t first, std::uint32_t length, bool write) const {
    for (const Watchpoint& w : watchpoints_) {
        if (w.kind == WatchKind::Write && !write) continue;
        if (w.kind == WatchKind::Read && write) continue;
        const std::uint64_t watchEnd = std::uint64_t{w.address} + w.length;
        // A block transfer may wrap past the top of the address space.
        const std::uint64_t accessEnd = std::uint64_t{first} + length;
        if (first < watchEnd && accessEnd > w.address)
            return WatchHit{w.kind, std::max(first, w.address)};
        if (accessEnd > 0x100000000ull && accessEnd - 0x100000000ull > w.address) return WatchHit{w.kind, w.address};
    }
    return std::nullopt;
}

void DebugHooks::watchAccessHook(uc_struct*, int type, std::uint64_t address, int size, std::int64_t, void* self) {
    auto& hooks = *static_cast<DebugHooks*>(self);
    // ARM-state accesses were predicted before the instruction ran; of a
    // Thumb instruction's accesses, the first hit is the one reported.
    if (!hooks.thumbInstruction_ || hooks.watchHit_) return;
    hooks.watchHit_ = hooks.watchedByte(static_cast<std::uint32_t>(address), static_cast<std::uint32_t>(size),
                                    type == UC_MEM_WRITE);
}

std::uint32_t DebugHooks::instructionAt(std::uint32_t address) const {
    // Code runs from the bus's memories; the engine is asked only for what they do not hold.
    std::uint8_t bytes[4] = {};
    if (!bus_.readMemory(address, bytes, 4)) uc_mem_read(uc_, address, bytes, 4);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

void DebugHooks::watchCodeHook(uc_struct*, std::uint64_t address, std::uint32_t size, void* self) {
    // Called before each instruction.
    auto& hooks = *static_cast<DebugHooks*>(self);
    const auto at = static_cast<std::uint32_t>(address);
    // A Thumb access recorded by the previous instruction ends the run here.
    if (hooks.watchHit_) return hooks.cpu_.stopBefore(at, StopReason::Watchpoint);
    hooks.thumbInstruction_ = size != 4;
    const bool resumed = hooks.watchResumeFirst_ && at == hooks.runStart_;
    hooks.watchResumeFirst_ = false;
    // The instruction the last run stopped before, and a step, execute.
    if (hooks.thumbInstruction_ || resumed || hooks.stepping_) return;
    const std::uint32_t instruction = hooks.instructionAt(at);
    if (!armMayAccessMemory(instruction)) return;  // most instructions: no register reads needed
    const MemoryAccesses accesses = armMemoryAccesses(
        instruction, [&hooks, at](int index) { return index == 15 ? at + 8 : hooks.cpu_.reg(index); }, hooks.cpu_.cpsr());
    for (const MemoryAccess& access : accesses) {
        if (const auto hit = hooks.watchedByte(access.address, access.length, access.write)) {
            hooks.watchHit_ = hit;
            hooks.watchStoppedAt_ = at;
            return hooks.cpu_.stopBefore(at, StopReason::Watchpoint);
        }
    }
}

}  // namespace vuzo
