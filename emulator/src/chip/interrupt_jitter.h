// A race hunt's delay line in front of the interrupt controller: every
// request a device makes (an edge, or a level rising or falling) reaches the
// controller a pseudo-random whole number of instructions later, from a small
// window, the same for the same seed. Run under many seeds, a firmware meets
// its interrupts at many instructions, and a read-modify-write that a handler
// can cut in two shows. Requests of one source keep their order.
//
// Only requests are delayed: a level that falls (a handler clearing its
// device's flag, say) does so at once, as the CPU's own write takes effect at
// once on the chip; a rise still on its way is delivered first, so a short
// request latches as it would have.
//
// Off (no seed, the default), every request goes straight on.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "chip/interrupt_source.h"
#include "core/saved_state.h"
#include "core/scheduler.h"

namespace vuzo {

class Clocks;

// Saved with the board (see core/saved_state.h), with the delivery event:
// whether it is on and its seed too, so a board loaded from a state saved
// under jitter goes on under the same stream.
struct InterruptJitterState {
    static constexpr unsigned kVersion = 1;
    enum class Request : std::uint8_t { Pulse, Assert, Release };
    struct Delayed {
        Picos when = 0;
        IrqSource source = IrqSource::ADC;
        Request request = Request::Pulse;
        bool operator==(const Delayed&) const = default;
    };
    bool enabled_ = false;
    unsigned cyclesPerInstruction_ = 4;
    std::uint64_t seed_ = 0;
    std::uint64_t state_ = 0;
    std::deque<Delayed> queue_;  // in order of delivery time
    std::array<Picos, kIrqSourceCount> lastDelivery_{};
    bool operator==(const InterruptJitterState&) const = default;
};

class InterruptJitter : public InterruptInputs, public Saves<InterruptJitterState> {
public:
    static constexpr unsigned kWindow = 16;  // delays of 0 .. kWindow - 1 instructions

    InterruptJitter(Scheduler& scheduler, Clocks& clocks, InterruptInputs& controller);

    void enable(std::uint64_t seed, unsigned cyclesPerInstruction);
    bool enabled() const { return enabled_; }
    // Board reset: requests on their way are dropped, the stream starts again.
    void reset();

    void pulse(IrqSource source) override {
        if (!enabled_) return controller_.pulse(source);
        delay(source, Request::Pulse);
    }
    void setLevel(IrqSource source, bool asserted) override {
        if (!enabled_) return controller_.setLevel(source, asserted);
        if (asserted) return delay(source, Request::Assert);
        release(source);
    }

    std::array<Event*, 1> savedEvents() { return {&event_}; }

private:

    void delay(IrqSource source, Request request);
    void release(IrqSource source);
    void deliver(const Delayed& d);
    void deliverDue();
    std::uint64_t next();

    Scheduler& scheduler_;
    Clocks& clocks_;
    InterruptInputs& controller_;
    Event event_;
};

}  // namespace vuzo
