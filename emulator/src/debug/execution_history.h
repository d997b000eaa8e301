// What lets a debugger run the board backwards: saved states of the board
// (Board::saveState) taken in memory as it runs forward, and deterministic
// re-execution from them. A point of the run is its position: instructions
// executed and exceptions entered, both only ever growing, so that each
// single step moves one of them on by one. Going back to a position loads
// the latest state before it and runs forward to it as a run goes: flat out
// to a little short of it (as far as board time bounds the instructions),
// then in the shortest runs there are, and step by step only through the
// last block, where a run takes no interrupt either (see kHeldOpen). A
// debugger's own stops in the middle of a block, its steps among them, let
// the core look for interrupts there, which re-execution runs through: a
// request that came in such a block may be taken a few instructions later
// going back than it was when the debugger stopped there. Looking back for
// the last breakpoint or watchpoint hit runs each stretch between two states
// forward with them set, latest stretch first.
//
// A state is taken when the board has run an interval of board time since the
// last one, and whenever something from outside (a key, typed bytes) has
// reached the board since the last look: re-execution cannot know of it
// otherwise. The states together stay within a memory budget: over it, every
// other one of the older half goes, so the history stays as long and the
// distant past costs more to reach. What comes to the board inside a run
// (the serial port's terminal) is not re-executed, so a history that spans
// such input is not exact.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "board/inputs.h"
#include "core/time.h"
#include "cpu/debug_hooks.h"

namespace vuzo {

class Board;

struct RunPosition {
    std::uint64_t instructions = 0;
    std::uint64_t exceptions = 0;
    auto operator<=>(const RunPosition&) const = default;
};

class ExecutionHistory {
public:
    // An address no code runs at. A breakpoint there, set while a debugger
    // is attached, keeps the core in its debugging mode throughout (with a
    // breakpoint set it takes interrupts at block boundaries and skips no
    // busy wait), for the forward run and its re-executions alike, which the
    // user's own breakpoints coming and going would otherwise tell apart.
    static constexpr std::uint32_t kHeldOpen = 0xFFFFFFF0;

    static constexpr Picos kDefaultInterval = milliseconds(50);
    static constexpr std::size_t kDefaultBudget = std::size_t{256} << 20;

    explicit ExecutionHistory(Board& board, Picos interval = kDefaultInterval, std::size_t budget = kDefaultBudget);

    RunPosition position() const;

    // Forgets everything and starts with the board as it is.
    void start();
    // Around each slice of a forward run: before it, a state is taken if one
    // is due or something came from outside since the last slice ended.
    void beforeSlice();
    void afterSlice();
    // The board was changed at its present position (a debugger's write):
    // every state from here on describes another run.
    void changedHere();

    // The position just before the present one, or nothing at the history's start.
    std::optional<RunPosition> previous();
    // Puts the board at `target`, a position of the history before now.
    void goTo(RunPosition target);

    struct Hit {
        RunPosition position;  // stopped before the instruction at the breakpoint, or the access
        std::optional<WatchHit> access;  // a watchpoint's: what was accessed
    };
    // The last hit before the present position of `breakpoints` or
    // `watchpoints`, the board left where it was; nothing if there is none
    // in the history.
    std::optional<Hit> lastHitBefore(const std::vector<std::uint32_t>& breakpoints,
                                     const std::vector<Watchpoint>& watchpoints);
    // The position right after the instruction at `hit`, which made the access.
    RunPosition afterAccess(RunPosition hit);

    // The history's start: where going back ends.
    RunPosition earliest() const;
    std::size_t states() const { return states_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    struct State {
        RunPosition position;
        Picos time;
        std::vector<std::uint8_t> board;
    };

    // Inputs and typed bytes that came from outside since the last look.
    struct Outside {
        InputsState inputs;
        std::uint64_t typed = 0;
        bool operator==(const Outside&) const = default;
    };
    Outside outside() const;
    void take();
    void keepWithinBudget();
    // The latest state at or before `position`.
    const State& stateBefore(RunPosition position) const;
    // Loads `from` and runs to `target` as the forward run did (flat out,
    // then a block at a time, stepping only inside the block that holds the
    // target); the position the run passed just before the target, or
    // nothing if the target is not reached.
    // The core runs no faster than `fastestHz` or MCLK, whichever is more.
    std::optional<RunPosition> approach(const State& from, RunPosition target, std::uint32_t fastestHz);
    void stepOnce();
    void load(const State& state);

    Board& board_;
    Picos interval_;
    std::size_t budget_;
    std::vector<State> states_;
    std::size_t bytes_ = 0;
    Outside lastOutside_;
};

}  // namespace vuzo
