// The board's two LEDs, on PB9 (left) and PB10 (right), each lit while its
// pin is low. Keeps their history for tests and the window (the last
// kHistoryKept changes at least, in a long run).
#pragma once

#include <cstdint>
#include <vector>

#include "core/recent_history.h"
#include "core/time.h"

namespace vuzo {

class Gpio;
class Scheduler;

struct LedState {
    bool left = false;
    bool right = false;
    bool operator==(const LedState&) const = default;
};

struct LedChange {
    Picos time;
    LedState state;
};

class Leds {
public:
    static constexpr unsigned kLeftPin = 9;
    static constexpr unsigned kRightPin = 10;

    Leds(Gpio& gpio, const Scheduler& scheduler);

    LedState state() const { return state_; }
    static constexpr std::size_t kHistoryKept = std::size_t{1} << 16;
    const std::vector<LedChange>& history() const { return history_.entries(); }
    void clearHistory() { history_.clear(); }
    // The LEDs follow port B: after a load they show what its saved levels say,
    // and their history starts afresh.
    void stateLoaded(std::uint32_t portBLevels);

private:
    void update(std::uint32_t levels);

    const Scheduler& scheduler_;
    LedState state_;
    RecentHistory<LedChange> history_{kHistoryKept};
};

}  // namespace vuzo
