/*
 * Turns port B's pin levels into the two LED states and records a timed entry when either changes.
 */
#include "board/leds.h"

#include "chip/gpio.h"
#include "core/scheduler.h"

namespace vuzo {

Leds::Leds(Gpio& gpio, const Scheduler& scheduler) : scheduler_(scheduler) {
    gpio.onPinsChanged(Gpio::Port::B, [this](std::uint32_t, std::uint32_t levels) { update(levels); });
    update((gpio.pinLevel(Gpio::Port::B, kLeftPin) ? 1u << kLeftPin : 0u) |
           (gpio.pinLevel(Gpio::Port::B, kRightPin) ? 1u << kRightPin : 0u));
    history_.clear();
}

void Leds::stateLoaded(std::uint32_t portBLevels) {
    update(portBLevels);
    history_.clear();
}

void Leds::update(std::uint32_t levels) {
    const LedState next{!(levels & (1u << kLeftPin)), !(levels & (1u << kRightPin))};
    // With an empty history even an unchanged state is recorded, so the first update after a clear
    // gives the history a starting point.
    if (next == state_ && !history_.empty()) return;
    state_ = next;
    history_.push_back({scheduler_.now(), state_});
}

}  // namespace vuzo
