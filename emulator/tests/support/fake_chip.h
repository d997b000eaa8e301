// Stand-ins for the interrupt controller and the clock tree, so that one
// device model can be driven on its own while emulated time is stepped.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "chip/clocks.h"
#include "chip/interrupt_source.h"
#include "core/diagnostics.h"
#include "core/scheduler.h"
#include "chip/device_context.h"

namespace vuzo::testing {

class FakeIrq : public InterruptInputs {
public:
    void pulse(IrqSource s) override { ++pulses[static_cast<unsigned>(s)]; }
    void setLevel(IrqSource s, bool asserted) override { levels[static_cast<unsigned>(s)] = asserted; }

    int pulseCount(IrqSource s) const { return pulses[static_cast<unsigned>(s)]; }
    bool level(IrqSource s) const { return levels[static_cast<unsigned>(s)]; }

    std::array<int, kIrqSourceCount> pulses{};
    std::array<bool, kIrqSourceCount> levels{};
};

class FakeClocks : public Clocks {
public:
    std::uint32_t mclkHz() const override { return hz; }
    bool enabled(ClockGate gate) const override { return (clkcon >> static_cast<unsigned>(gate)) & 1u; }
    void addListener(ClockListener& l) override { listeners.push_back(&l); }

    // Changes MCLK or the gates the way ClockPower does: listeners hear before and after.
    void set(std::uint32_t newHz, std::uint32_t newClkcon) {
        for (auto* l : listeners) l->clockWillChange();
        hz = newHz;
        clkcon = newClkcon;
        for (auto* l : listeners) l->clockChanged();
    }

    std::uint32_t hz = 64'000'000;
    std::uint32_t clkcon = 0x7FF8;
    std::vector<ClockListener*> listeners;
};

// Everything a device constructor needs, wired together.
struct DeviceBench {
    Scheduler scheduler;
    Diagnostics diag{scheduler};
    FakeIrq irq;
    FakeClocks clocks;
    DeviceContext context{scheduler, diag, irq, clocks};

    void advance(Picos dt) { scheduler.advanceTo(scheduler.now() + dt); }
};

}  // namespace vuzo::testing
