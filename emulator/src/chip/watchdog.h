// S3C44B0X watchdog timer, after the Samsung S3C44B0X RISC microprocessor
// user's manual (chapter "Watchdog timer"): WTCON, WTDAT, WTCNT.
//
// While enabled (WTCON bit 5) WTCNT counts down once per
// (prescaler + 1) * {16, 32, 64, 128} MCLK cycles (prescaler WTCON[15:8],
// division factor WTCON[4:3]). The count that takes it to zero is the time-out:
// the WDT interrupt is pulsed if bit 2 is set, WTCNT is reloaded from WTDAT at
// once (so it never reads 0 while counting from a non-zero value), and the
// board is reset if bit 0 is set. A count of 0 times out at the next tick.
//
// Readings chosen where the manual is terse:
// - The prescaler restarts from zero when counting is switched on or the
//   prescaler or division factor changes; a WTCNT write keeps its phase.
// - CLKCON has no gate for the watchdog: it counts on MCLK whatever the gates
//   say, and follows every change of MCLK from the moment it happens.
// WTCNT is worked out from elapsed time when read; an event is planned only for
// the next time-out. All registers are 32-bit only; unimplemented bits read 0.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "bus/mmio_device.h"
#include "chip/clocks.h"
#include "chip/device_context.h"
#include "core/saved_state.h"
#include "core/scheduler.h"

namespace vuzo {

// Saved with the board (see core/saved_state.h), with the time-out event.
struct WatchdogState {
    static constexpr unsigned kVersion = 1;
    std::uint32_t wtcon_ = 0;
    std::uint32_t wtdat_ = 0;
    std::uint32_t count_ = 0;              // WTCNT after the cycles accounted for
    Picos anchor_ = 0;                     // start of counting at the present MCLK
    std::uint32_t hz_ = 0;                 // ... which is this
    std::uint64_t cyclesAccounted_ = 0;    // MCLK cycles since anchor_ folded into count_
    std::uint64_t prescalerPhase_ = 0;     // MCLK cycles into the current count
    bool operator==(const WatchdogState&) const = default;
};

class Watchdog : public MmioDevice, public ClockListener, public Saves<WatchdogState> {
public:
    static constexpr std::uint32_t kBase = 0x01D30000;

    static constexpr std::uint32_t WTCON = 0x0;
    static constexpr std::uint32_t WTDAT = 0x4;
    static constexpr std::uint32_t WTCNT = 0x8;

    Watchdog(DeviceContext& context, std::function<void()> resetBoard);

    std::string_view name() const override { return "watchdog"; }
    bool read(std::uint32_t offset, unsigned size, std::uint32_t& value) override;
    bool write(std::uint32_t offset, std::uint32_t value, unsigned size) override;
    void reset() override;
    std::string_view registerName(std::uint32_t offset) const override;

    void clockWillChange() override;
    void clockChanged() override;

    std::array<Event*, 1> savedEvents() { return {&timeout_}; }

private:
    bool counting() const;
    std::uint64_t cyclesPerTick() const;
    // Brings the count up to now; answers how many time-outs that passed.
    std::uint64_t catchUp();
    void restartPrescaler();
    void planTimeout();
    void onTimeout();

    DeviceContext& context_;
    std::function<void()> resetBoard_;
    Event timeout_;
};

}  // namespace vuzo
