// S3C44B0X interrupt controller, after the Samsung S3C44B0X RISC microprocessor
// user's manual (chapter "Interrupt controller"): INTCON, INTPND, INTMOD,
// INTMSK, the priority registers I_PSLV/I_PMST with their read-only mirrors
// I_CSLV/I_CMST, and the in-service registers I_ISPR/F_ISPR with their clear
// registers I_ISPC/F_ISPC.
//
// Pending bits latch every request, masked or not. An edge source (pulse) sets
// its bit once; a level source (setLevel) sets it while asserted and again right
// after I_ISPC/F_ISPC clears it if the level still holds. Releasing a level does
// not clear a latched bit.
//
// Priority, as this model reads the manual. The 26 sources form four slave
// groups of four programmable and two fixed sources, and two master-only
// sources:
//   mGA: EINT0 EINT1 EINT2 EINT3 | EINT4567 TICK
//   mGB: ZDMA0 ZDMA1 BDMA0 BDMA1 | WDT UERR01
//   mGC: TIMER0 TIMER1 TIMER2 TIMER3 | TIMER4 TIMER5
//   mGD: URXD0 URXD1 IIC SIO | UTXD0 UTXD1
//   mGKA: RTC, then mGKB: ADC (below every group)
// I_PSLV holds one byte per group, mGA in bits 31..24 down to mGD in bits 7..0.
// Inside a byte the four programmable sources have a 2-bit field each, the
// first source of the list in bits 7..6 down to the fourth in bits 1..0; the
// field's value is the source's rank, 00 the highest, and the group's two fixed
// sources come after all four. I_PMST bits 7..0 rank the groups the same way
// (mGA in bits 7..6 ... mGD in bits 1..0, 00 highest); bit 12 (M) and bits
// 11..8 (FxSA..FxSD) select fixed (1) or rotating (0) priority for the master
// and for each slave. With the reset values (0x1B in every byte, 0x1F1B) this
// gives the manual's default order, EINT0 highest ... ADC lowest. Two fields of
// one byte with the same value are a programming error the manual leaves
// undefined: ties go to the source that comes first in the list above (warning).
//
// Not modelled: rotating priority (a warning, once; the fixed order is used),
// so I_CSLV and I_CMST always read the programmed I_PSLV and I_PMST[7:0].
// The vector table itself: acknowledgeIrq tells the core whether the
// exception is vectored and for which source; the core picks the address.
//
// Other readings chosen where the manual is terse:
// - I_ISPC acts only on sources routed to IRQ (INTMOD bit 0) and F_ISPC only on
//   those routed to FIQ; a 1 clears the pending bit and the in-service bit.
// - A request is passed to the core only if it outranks every source in
//   service on the same line, so a source in service also blocks itself.
// - wakeRequest (leaving IDLE) needs a pending source unmasked in INTMSK,
//   BIT_GLOBAL included, but ignores INTCON's I and F bits and INTMOD.
// - INTMSK keeps its bits 31..27 as written although they mask nothing, so the
//   firmware's all-ones write reads back as 0xFFFFFFFF (the reset value is
//   still 0x07FFFFFF). Every other register's unimplemented bits read 0.
// - All registers are 32-bit only; other access sizes are refused. Reads of the
//   write-only clear registers return 0 and writes to the read-only registers
//   are ignored, each with a warning.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/interrupt_source.h"
#include "core/saved_state.h"

namespace vuzo {

class Scheduler;
class Diagnostics;

// Saved with the board (see core/saved_state.h); the priority order and the
// core's lines follow from it.
struct InterruptControllerState {
    static constexpr unsigned kVersion = 1;
    std::uint32_t intcon_ = 0;
    std::uint32_t intpnd_ = 0;
    std::uint32_t intmod_ = 0;
    std::uint32_t intmsk_ = 0;
    std::uint32_t iPslv_ = 0;
    std::uint32_t iPmst_ = 0;
    std::uint32_t iIspr_ = 0;
    std::uint32_t fIspr_ = 0;
    std::uint32_t assertedLevels_ = 0;  // level sources currently holding their request
    bool rotationWarned_ = false;
    bool operator==(const InterruptControllerState&) const = default;
};

class InterruptController : public MmioDevice, public InterruptInputs, public Saves<InterruptControllerState> {
public:
    static constexpr std::uint32_t kBase = 0x01E00000;

    static constexpr std::uint32_t INTCON = 0x00;
    static constexpr std::uint32_t INTPND = 0x04;
    static constexpr std::uint32_t INTMOD = 0x08;
    static constexpr std::uint32_t INTMSK = 0x0C;
    static constexpr std::uint32_t I_PSLV = 0x10;
    static constexpr std::uint32_t I_PMST = 0x14;
    static constexpr std::uint32_t I_CSLV = 0x18;
    static constexpr std::uint32_t I_CMST = 0x1C;
    static constexpr std::uint32_t I_ISPR = 0x20;
    static constexpr std::uint32_t I_ISPC = 0x24;
    static constexpr std::uint32_t F_ISPR = 0x38;
    static constexpr std::uint32_t F_ISPC = 0x3C;

    // INTCON
    static constexpr std::uint32_t kIntconF = 1u << 0;  // 1: FIQ line to the core off
    static constexpr std::uint32_t kIntconI = 1u << 1;  // 1: IRQ line to the core off
    static constexpr std::uint32_t kIntconV = 1u << 2;  // 1: non-vectored IRQ
    // INTMSK
    static constexpr std::uint32_t kBitGlobal = 1u << 26;
    static constexpr std::uint32_t kSourceBits = (1u << kIrqSourceCount) - 1;

    struct IrqAck {
        bool vectored;
        IrqSource source;
    };

    InterruptController(Scheduler& scheduler, Diagnostics& diag);

    std::string_view name() const override { return "interrupt controller"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;
    // Registers change only on writes and on the scheduler's events.
    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    void pulse(IrqSource source) override;
    void setLevel(IrqSource source, bool asserted) override;

    // The core's inputs, kept up to date on every change (cheap to poll).
    bool irqLine() const { return irqLine_; }
    bool fiqLine() const { return fiqLine_; }
    bool wakeRequest() const { return wakeRequest_; }
    // Whether a request could raise the line at all as programmed now: the
    // line on in INTCON, BIT_GLOBAL clear and some source of it unmasked.
    bool irqCouldReachCore() const;
    bool fiqCouldReachCore() const;

    // The core takes the IRQ (FIQ) exception: the highest-priority requesting
    // source goes into service. Only meaningful while irqLine() (fiqLine()).
    IrqAck acknowledgeIrq();
    IrqSource acknowledgeFiq();

    std::uint32_t pending() const { return intpnd_; }
    std::uint32_t mask() const { return intmsk_; }

    void stateLoaded() {
        rebuildPriorityOrder();
        updateLines();
    }

private:
    void updateLines();
    // After a write of the priorities: a warning for settings not modelled, and the new order.
    void priorityChanged();
    void warnOfPriorities();
    void rebuildPriorityOrder();
    std::optional<IrqSource> irqWinner() const;
    std::optional<IrqSource> fiqWinner() const;
    std::optional<IrqSource> highestOutranking(std::uint32_t requests, std::uint32_t inService) const;
    void clearServiced(std::uint32_t bits, std::uint32_t& inService);

    [[maybe_unused]] Scheduler& scheduler_;  // no timed behaviour yet; kept for the common constructor shape
    Diagnostics& diag_;

    std::array<IrqSource, kIrqSourceCount> priorityOrder_{};  // highest first

    bool irqLine_ = false;
    bool fiqLine_ = false;
    bool wakeRequest_ = false;
};

}  // namespace vuzo
