// S3C44B0X clock generator and power management, after the Samsung S3C44B0X
// RISC microprocessor user's manual (chapter "Clock & power management"):
// PLLCON, CLKCON, CLKSLOW, LOCKTIME, with Fin = CLKIN = 8 MHz on this board.
//
// MCLK comes from the PLL, Fpllo = (MDIV+8) * Fin / ((PDIV+2) * 2^SDIV),
// rounded down to whole Hz, unless CLKSLOW's SLOW_BIT (bit 4) selects the slow
// clock, Fin / (2 * SLOW_VAL), or Fin itself for SLOW_VAL = 0. PLL_OFF (bit 5)
// is only legal in slow mode; setting it in normal mode is a fault (the register
// keeps the value, MCLK stays on the PLL).
//
// Every change of MCLK or of a CLKCON gate bit (3..14) is announced to the
// listeners before and after. A PLLCON write stalls the CPU for the lock time,
// LOCKTIME counts of Fin, through the stall hook; in slow mode the CPU runs on
// the slow clock meanwhile and is not stalled. The new frequency is in force
// from the write on: the chip withholds the clock from the peripherals during
// the lock as well, which this model does not (their counters run on through
// the stall at the new MCLK). Relocking after PLL_OFF is cleared is not timed
// either: the firmware has to wait for it, the model does not check that it did.
//
// IDLE (CLKCON bit 2) written as 1 hands control to the idle hook, which stops
// the CPU until an interrupt request; the chip clears the bit on wake-up, see
// wakeFromIdle(). STOP and SL_IDLE are not modelled (fault; the bits are not
// stored). MCLK above the chip's rated 66 MHz draws a warning. All registers
// are 32-bit only; unimplemented bits read 0.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "core/saved_state.h"
#include "core/time.h"

namespace vuzo {

class Scheduler;
class Diagnostics;

// Saved with the board (see core/saved_state.h); MCLK follows from it.
struct ClockPowerState {
    static constexpr unsigned kVersion = 1;
    std::uint32_t pllcon_ = 0;
    std::uint32_t clkcon_ = 0;
    std::uint32_t clkslow_ = 0;
    std::uint32_t locktime_ = 0;
    bool operator==(const ClockPowerState&) const = default;
};

class ClockPower : public MmioDevice, public Clocks, public Saves<ClockPowerState> {
public:
    static constexpr std::uint32_t kBase = 0x01D80000;
    static constexpr std::uint32_t kClkinHz = 8'000'000;
    static constexpr std::uint32_t kRatedMaxHz = 66'000'000;
    // What the PLL gives at most: MDIV 255, PDIV 0, SDIV 0.
    static constexpr std::uint32_t kFastestMclkHz = (255 + 8) * kClkinHz / 2;

    static constexpr std::uint32_t PLLCON = 0x0;
    static constexpr std::uint32_t CLKCON = 0x4;
    static constexpr std::uint32_t CLKSLOW = 0x8;
    static constexpr std::uint32_t LOCKTIME = 0xC;

    ClockPower(Scheduler& scheduler, Diagnostics& diag);

    std::string_view name() const override { return "clock and power"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;
    // Registers change only on writes and on the scheduler's events.
    Picos stableUntil(std::uint32_t offset, unsigned size) const override;

    std::uint32_t mclkHz() const override { return mclkHz_; }
    bool enabled(ClockGate gate) const override;
    void addListener(ClockListener& listener) override;

    // Called with the time the CPU stands still after a PLLCON write.
    void setCpuStall(std::function<void(Picos)> stall) { stall_ = std::move(stall); }
    // Called when the firmware sets CLKCON's IDLE bit.
    void setIdleHandler(std::function<void()> handler) { idle_ = std::move(handler); }
    // An interrupt request ended IDLE: the chip clears the bit.
    void wakeFromIdle();
    // MCLK from the registers, without telling anyone: the listeners take
    // theirs from their own saved state.
    void stateLoaded() { mclkHz_ = mclkFor(pllcon_, clkslow_); }

private:
    std::uint32_t mclkFor(std::uint32_t pllcon, std::uint32_t clkslow) const;
    // Commits new register values, telling the listeners if MCLK or a gate changes.
    void apply(std::uint32_t pllcon, std::uint32_t clkcon, std::uint32_t clkslow);

    [[maybe_unused]] Scheduler& scheduler_;  // no timed behaviour of its own: the stall is the CPU's
    Diagnostics& diag_;
    std::vector<ClockListener*> listeners_;
    std::function<void(Picos)> stall_;
    std::function<void()> idle_;

    std::uint32_t mclkHz_ = kClkinHz;
};

}  // namespace vuzo
