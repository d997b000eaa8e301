/*
 * Keeps a down-counter by arithmetic instead of ticking it: the stored count holds as of a number
 * of cycles after an anchor time, and catchUp() folds in what has passed since. Register writes
 * catch up under the old settings, change a field, then plan the scheduler event afresh. That
 * event ends in onTimeout(), which catches up, plans the next one and raises the interrupt or
 * board reset. A clock change is split likewise: clockWillChange() settles the old rate,
 * clockChanged() sets a new anchor.
 */
#include "chip/watchdog.h"

#include "chip/interrupt_source.h"

namespace vuzo {

namespace {

// WTCON: prescaler [15:8], enable [5], clock select [4:3], interrupt enable [2], reset enable [0].
constexpr std::uint32_t kWtconBits = 0xFF3D;
constexpr std::uint32_t kEnable = 1u << 5;
constexpr std::uint32_t kInterruptEnable = 1u << 2;
constexpr std::uint32_t kResetEnable = 1u << 0;
constexpr std::uint32_t kTimebaseBits = 0xFF18;  // prescaler and clock select
constexpr std::uint32_t kCountBits = 0xFFFF;

}  // namespace

Watchdog::Watchdog(DeviceContext& context, std::function<void()> resetBoard)
    : context_(context), resetBoard_(std::move(resetBoard)), timeout_("watchdog time-out", [this] { onTimeout(); }) {
    context_.clocks.addListener(*this);
    reset();
}

void Watchdog::reset() {
    wtcon_ = 0x8021;  // enabled with reset, prescaler 0x80, division factor 16
    wtdat_ = 0x8000;
    count_ = 0x8000;
    hz_ = context_.clocks.mclkHz();
    restartPrescaler();
    planTimeout();
}

std::string_view Watchdog::registerName(std::uint32_t offset) const {
    switch (offset) {
        case WTCON: return "WTCON";
        case WTDAT: return "WTDAT";
        case WTCNT: return "WTCNT";
        default: return {};
    }
}

bool Watchdog::counting() const { return (wtcon_ & kEnable) != 0; }

std::uint64_t Watchdog::cyclesPerTick() const {
    const std::uint64_t prescaler = (wtcon_ >> 8) & 0xFF;
    const unsigned clockSelect = (wtcon_ >> 3) & 0x3;
    // The reset value 0x8021 gives (128 + 1) * 16 = 2064 cycles per tick, so a count of 0x8000
    // lasts 67,633,152 cycles.
    return (prescaler + 1) * (16u << clockSelect);
}

void Watchdog::restartPrescaler() {
    anchor_ = context_.scheduler.now();
    cyclesAccounted_ = 0;
    prescalerPhase_ = 0;
}

std::uint64_t Watchdog::catchUp() {
    const Picos now = context_.scheduler.now();
    if (!counting() || now <= anchor_) return 0;
    // Counted from a fixed anchor, so that frequent reads lose no fraction of a cycle.
    const std::uint64_t sinceAnchor = cyclesIn(now - anchor_, hz_);
    const std::uint64_t cycles = sinceAnchor - cyclesAccounted_;
    cyclesAccounted_ = sinceAnchor;
    const std::uint64_t total = prescalerPhase_ + cycles;
    const std::uint64_t period = cyclesPerTick();
    std::uint64_t ticks = total / period;
    prescalerPhase_ = total % period;

    const std::uint64_t toFirstTimeout = count_ == 0 ? 1 : count_;
    if (ticks < toFirstTimeout) {
        count_ -= static_cast<std::uint32_t>(ticks);
        return 0;
    }
    // The first time-out uses up the old count, later ones a full WTDAT each. With count 3, WTDAT
    // 5 and 10 ticks, 7 remain after the first, giving 1 + 7 / 5 = 2 time-outs and a count of 5 -
    // 2 = 3.
    ticks -= toFirstTimeout;
    const std::uint64_t reloadTicks = wtdat_ == 0 ? 1 : wtdat_;
    const std::uint64_t timeouts = 1 + ticks / reloadTicks;
    count_ = wtdat_ - static_cast<std::uint32_t>(ticks % reloadTicks);
    return timeouts;
}

void Watchdog::planTimeout() {
    context_.scheduler.cancel(timeout_);
    if (!counting()) return;
    const std::uint64_t ticks = count_ == 0 ? 1 : count_;
    // Counted from the anchor, not from now: the cycles already folded in are added, and the part
    // of the current tick already spent is taken off.
    const std::uint64_t cycles = cyclesAccounted_ + ticks * cyclesPerTick() - prescalerPhase_;
    context_.scheduler.schedule(timeout_, anchor_ + cyclesToPicos(cycles, hz_));
}

void Watchdog::onTimeout() {
    const std::uint64_t timeouts = catchUp();
    planTimeout();
    // If the count has not run out yet, nothing is signalled; the event is already planned again.
    if (timeouts == 0) return;
    if (wtcon_ & kInterruptEnable) context_.irq.pulse(IrqSource::WDT);
    // Last: the board reset puts this model back to its reset state.
    if ((wtcon_ & kResetEnable) && resetBoard_) resetBoard_();
}

void Watchdog::clockWillChange() { catchUp(); }

void Watchdog::clockChanged() {
    const std::uint32_t hz = context_.clocks.mclkHz();
    if (hz == hz_) return;  // only a gate changed
    anchor_ = context_.scheduler.now();
    // prescalerPhase_ is left alone, so a tick begun at the old rate needs only its remaining
    // cycles at the new one.
    cyclesAccounted_ = 0;
    hz_ = hz;
    planTimeout();
}

bool Watchdog::read(std::uint32_t offset, unsigned size, std::uint32_t& value) {
    if (size != 4) return false;
    switch (offset) {
        case WTCON: value = wtcon_; return true;
        case WTDAT: value = wtdat_; return true;
        case WTCNT:
            catchUp();
            value = count_;
            return true;
        default: return false;
    }
}

bool Watchdog::write(std::uint32_t offset, std::uint32_t value, unsigned size) {
    if (size != 4) return false;
    switch (offset) {
        case WTCON: {
            catchUp();
            const std::uint32_t old = wtcon_;
            wtcon_ = value & kWtconBits;
            const bool started = counting() && !(old & kEnable);
            // Moving the anchor to now also keeps the time spent stopped from being counted.
            if (started || ((old ^ wtcon_) & kTimebaseBits)) restartPrescaler();
            break;
        }
        case WTDAT:
            catchUp();
            wtdat_ = value & kCountBits;
            break;
        case WTCNT:
            // Elapsed cycles go to the old count first, or they would later be taken off the new
            // one.
            catchUp();
            count_ = value & kCountBits;
            break;
        default: return false;
    }
    planTimeout();
    return true;
}

}  // namespace vuzo
