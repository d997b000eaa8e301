// Why a run of the CPU ended.
#pragma once

namespace vuzo {

// Breakpoint: a debugger breakpoint was reached, or a requested step is done.
// Watchpoint: an instruction is about to access a watched range; the run
// stops before it (after it in Thumb state; see DebugHooks).
enum class StopReason { TimeReached, CallReturned, Fault, ExternalStop, Breakpoint, Watchpoint };

}  // namespace vuzo
