// The board's inputs as the user works them: the sixteen keys of the keypad
// and the two push buttons, pressed and released now or at given emulated
// times, with contact bounce if asked for.
//
// Each input has a user side (the finger: pressed or not) and a contact side
// (what the board sees and what drives the keypad and the buttons). Without
// bounce the contact follows the finger at once. With bounce, every press
// and every release makes the contact chatter for about Bounce::duration:
// it takes the new state at once, then toggles at pseudo-random intervals of
// 20 to 800 us, and settles in the new state no later than `duration` after
// the finger moved. The intervals come from a splitmix64 stream of the
// input's own, seeded from Bounce::seed and the input and restarted whenever
// the input's bounce is set, so a run is repeatable. A press or release
// during a previous one's chatter cuts that chatter short.
//
// Scheduled presses and releases wait in one heap ordered by time (equal
// times in the order they were asked for), so queueing or running one costs
// the same however many wait. Chatter is not queued: each input keeps only
// its next toggle and drawing the one after when that comes, so a bounce of
// any length costs no memory. A single scheduler event serves both, at equal
// times the scheduled actions first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/recent_history.h"
#include "core/saved_state.h"
#include "core/scheduler.h"
#include "core/time.h"

namespace vuzo {

class Keypad;
class PushButtons;

enum class Input : std::uint8_t {
    Key0 = 0, Key1, Key2, Key3, Key4, Key5, Key6, Key7,
    Key8, Key9, KeyA, KeyB, KeyC, KeyD, KeyE, KeyF = 15,
    LeftButton = 16,
    RightButton = 17,
};
inline constexpr unsigned kInputCount = 18;

// The key with scan code `code` (0x0..0xF).
constexpr Input keyInput(unsigned code) { return static_cast<Input>(code); }
constexpr bool isKey(Input input) { return static_cast<unsigned>(input) < 16; }

// "key 0" .. "key 9", "key a" .. "key f" (either case, any blanks between the
// two words), "left", "right"; nullopt for anything else.
std::optional<Input> parseInput(std::string_view text);
// "key 0" .. "key F", "left", "right": what parseInput reads back.
std::string_view inputName(Input input);

struct Bounce {
    Picos duration = milliseconds(5);
    std::uint64_t seed = 1;
    bool operator==(const Bounce&) const = default;
};

struct ContactChange {
    Picos time;
    Input input;
    bool down;
    bool operator==(const ContactChange&) const = default;
};

// Saved with the board (see core/saved_state.h), with the inputs' event:
// every contact, every press and release still to come, and where each
// bouncing input's random stream has got to. The history is the run's record.
struct InputsState {
    static constexpr unsigned kVersion = 1;
    struct Pending {
        Picos time = 0;
        std::uint64_t order = 0;
        Input input = Input::Key0;
        bool down = false;
        // The heap's order: the earliest on top.
        bool operator>(const Pending& other) const {
            return time != other.time ? time > other.time : order > other.order;
        }
        bool operator==(const Pending&) const = default;
    };

    struct InputState {
        bool pressed = false;
        bool contactDown = false;
        std::optional<Bounce> bounce;
        std::uint64_t rng = 0;
        // The chatter after the finger's last move: the contact's next
        // change (kNever: none) and the time it stays as the finger left it.
        Picos chatterNext = kNever;
        Picos chatterSettled = kNever;
        bool operator==(const InputState&) const = default;
    };

    std::array<InputState, kInputCount> states_{};
    std::vector<Pending> queue_;  // a heap, std::greater<> on top
    std::uint64_t nextOrder_ = 0;
    bool operator==(const InputsState&) const = default;
};

class Inputs : public Saves<InputsState> {
public:
    static constexpr Picos kShortestBounce = microseconds(20);
    static constexpr Picos kLongestBounce = microseconds(800);

    Inputs(Scheduler& scheduler, Keypad& keypad, PushButtons& buttons);
    Inputs(const Inputs&) = delete;
    Inputs& operator=(const Inputs&) = delete;

    void press(Input input) { move(input, true); }
    void release(Input input) { move(input, false); }
    // At absolute time `at` (a time already past: as soon as time advances).
    void pressAt(Input input, Picos at) { enqueue(at, input, true); }
    void releaseAt(Input input, Picos at) { enqueue(at, input, false); }
    void hold(Input input, Picos at, Picos duration) {
        pressAt(input, at);
        releaseAt(input, at + duration);
    }
    // Drops every scheduled press, release and pending chatter; the contacts stay as they are.
    void cancelScheduled();
    // Whether a press (`down`) or release of `input` at `at` is scheduled.
    bool isQueued(Input input, Picos at, bool down) const;

    // The contact as the board sees it.
    bool isDown(Input input) const { return state(input).contactDown; }
    // The finger: pressed and not yet released.
    bool isPressed(Input input) const { return state(input).pressed; }

    void setBounce(Input input, std::optional<Bounce> bounce);
    void setBounceAll(std::optional<Bounce> bounce);
    std::optional<Bounce> bounce(Input input) const { return state(input).bounce; }

    // The changes of the contacts, in order: every one, or in a run long
    // enough to make more than kHistoryKept of them, at least the last kHistoryKept.
    static constexpr std::size_t kHistoryKept = std::size_t{1} << 18;
    const std::vector<ContactChange>& history() const { return history_.entries(); }
    void clearHistory() { history_.clear(); }

    std::array<Event*, 1> savedEvents() { return {&event_}; }

private:
    InputState& state(Input input) { return states_[static_cast<unsigned>(input)]; }
    const InputState& state(Input input) const { return states_[static_cast<unsigned>(input)]; }

    void enqueue(Picos at, Input input, bool down);
    void runDue();
    void replan();
    // The input whose chatter comes first, and when (kNever: none chatters).
    std::pair<Input, Picos> nextChatter() const;
    // The finger moves: the contact follows, chattering if the input bounces.
    void move(Input input, bool down);
    void chatter(Input input);
    void setContact(Input input, bool down);
    Picos nextBounceInterval(InputState& s);

    Scheduler& scheduler_;
    Keypad& keypad_;
    PushButtons& buttons_;
    Event event_;
    RecentHistory<ContactChange> history_{kHistoryKept};
};

}  // namespace vuzo
