/*
 * Holds pulses and rising levels back for a pseudo-random time before the controller behind it
 * sees them. delay() puts a request in a queue sorted by delivery time, and a single scheduler
 * event, set for the front entry, runs deliverDue() to pass on what has come due. A falling level
 * takes release() instead, which delivers that source's waiting entries at once and then drops the
 * level.
 */
#include "chip/interrupt_jitter.h"

#include <algorithm>

#include "chip/clocks.h"

namespace vuzo {

InterruptJitter::InterruptJitter(Scheduler& scheduler, Clocks& clocks, InterruptInputs& controller)
    : scheduler_(scheduler),
      clocks_(clocks),
      controller_(controller),
      event_("interrupt jitter", [this] { deliverDue(); }) {}

void InterruptJitter::enable(std::uint64_t seed, unsigned cyclesPerInstruction) {
    enabled_ = true;
    seed_ = seed;
    cyclesPerInstruction_ = cyclesPerInstruction;
    // Comes last because reset() restarts the stream from the seed stored above.
    reset();
}

void InterruptJitter::reset() {
    scheduler_.cancel(event_);
    queue_.clear();
    lastDelivery_.fill(0);
    state_ = seed_;
}

std::uint64_t InterruptJitter::next() {
    // splitmix64: a full-period stream from any seed.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

void InterruptJitter::delay(IrqSource source, Request request) {
    const std::uint64_t instructions = next() % kWindow;
    const std::uint32_t hz = std::max<std::uint32_t>(clocks_.mclkHz(), 1);
    // With 4 cycles an instruction, a draw of 15 at 60 MHz is 60 cycles, or 1 microsecond.
    const Picos delay = static_cast<Picos>(instructions * cyclesPerInstruction_ * kPicosPerSecond / hz);
    Picos& last = lastDelivery_[static_cast<unsigned>(source)];
    // No earlier than this source's previous delivery, so a short draw cannot overtake a long one;
    // different sources may still pass each other.
    const Picos when = std::max(scheduler_.now() + delay, last);
    last = when;
    // Kept sorted by time; equal times in the order asked.
    auto at = std::upper_bound(queue_.begin(), queue_.end(), when,
                               [](Picos t, const Delayed& d) { return t < d.when; });
    queue_.insert(at, {when, source, request});
    scheduler_.schedule(event_, queue_.front().when);
}

void InterruptJitter::deliver(const Delayed& d) {
    switch (d.request) {
        case Request::Pulse: controller_.pulse(d.source); break;
        case Request::Assert: controller_.setLevel(d.source, true); break;
        case Request::Release: controller_.setLevel(d.source, false); break;
    }
}

void InterruptJitter::release(IrqSource source) {
    for (auto it = queue_.begin(); it != queue_.end();) {
        if (it->source != source) {
            ++it;
            continue;
        }
        deliver(*it);
        it = queue_.erase(it);
    }
    controller_.setLevel(source, false);
    // The entries just delivered early must no longer hold back this source's next request, so its
    // limit moves to the present.
    lastDelivery_[static_cast<unsigned>(source)] = scheduler_.now();
    if (queue_.empty()) scheduler_.cancel(event_);
    else scheduler_.schedule(event_, queue_.front().when);
}

void InterruptJitter::deliverDue() {
    while (!queue_.empty() && queue_.front().when <= scheduler_.now()) {
        const Delayed d = queue_.front();
        queue_.pop_front();
        deliver(d);
    }
    if (!queue_.empty()) scheduler_.schedule(event_, queue_.front().when);
}

}  // namespace vuzo
