// Saving and loading the core: its registers, reached mode by mode since
// the engine shows only the current mode's banked ones, and the CPU loop's
// account of time.
#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

#include "bus/bus.h"
#include "cpu/arm_cpu.h"

namespace vuzo {

namespace {

// The order fixes the layout of the saved sp, lr and spsr arrays, so saving and loading must share
// it. System comes first because it has no SPSR: with it at index 0, the SPSR of mode m goes to
// spsr[m - 1], FIQ's to spsr[0].
constexpr std::array<std::uint32_t, 6> kBankedModes{arm_mode::kSystem,     arm_mode::kFiq,   arm_mode::kIrq,
                                                    arm_mode::kSupervisor, arm_mode::kAbort, arm_mode::kUndefined};

}  // namespace

CpuState ArmCpu::savedState() const {
    CpuState s;
    // Read through System mode, so that a core stopped in FIQ mode still yields the common R8 to
    // R12; FIQ's own five are kept apart.
    for (int i = 0; i < 13; ++i) s.r[i] = bankedReg(arm_mode::kSystem, i);
    for (int i = 0; i < 5; ++i) s.fiqR8to12[i] = bankedReg(arm_mode::kFiq, 8 + i);
    for (std::size_t m = 0; m < kBankedModes.size(); ++m) {
        s.sp[m] = bankedReg(kBankedModes[m], 13);
        s.lr[m] = bankedReg(kBankedModes[m], 14);
        if (m > 0) s.spsr[m - 1] = bankedReg(kBankedModes[m], -1);
    }
    s.cpsr = cpsr();
    s.resumePc = resumePc_;
    s.instructions = instructions_;
    s.exceptions = exceptions_;
    s.pendingCycles = pendingCycles_;
    s.pendingStall = pendingStall_;
    s.fractionQ32 = fractionQ32_;
    s.idle = idle_;
    return s;
}

void ArmCpu::restoreState(const CpuState& s) {
    restoreRegisters(s);
    resumePc_ = s.resumePc;
    instructions_ = s.instructions;
    exceptions_ = s.exceptions;
    pendingCycles_ = s.pendingCycles;
    pendingStall_ = s.pendingStall;
    fractionQ32_ = s.fractionQ32;
    idle_ = s.idle;
    // CpuState holds nothing of a call(), so one left unfinished before the load must not claim a
    // return in the restored program.
    callActive_ = false;
    // Zero marks the conversion factors as computed for no MCLK, as setCyclesPerInstruction does
    // before the same update.
    ratedHz_ = 0;
    updateClockRate();
    detector_.forget();
    // Memory was replaced behind the engine's back.
    invalidateCode(memory_map::kRamBase, memory_map::kRamSize);
    invalidateCode(memory_map::kInternalRamBase, memory_map::kInternalRamSize);
    invalidateCode(memory_map::kRomBase, memory_map::kRomSize);
}

void ArmCpu::restoreRegisters(const CpuState& s) {
    for (std::size_t m = 0; m < kBankedModes.size(); ++m) {
        setBankedReg(kBankedModes[m], 13, s.sp[m]);
        setBankedReg(kBankedModes[m], 14, s.lr[m]);
        if (m > 0) setBankedReg(kBankedModes[m], -1, s.spsr[m - 1]);
    }
    for (int i = 0; i < 5; ++i) setBankedReg(arm_mode::kFiq, 8 + i, s.fiqR8to12[i]);
    for (int i = 0; i < 13; ++i) setBankedReg(arm_mode::kSystem, i, s.r[i]);
    // Written after the banks, so the core ends in the saved mode whichever modes were reached
    // above.
    setCpsr(s.cpsr);
    setPc(s.resumePc);
}

}  // namespace vuzo
