#include "debug/execution_history.h"

#include <stdexcept>

#include "board/s3cev40.h"

namespace vuzo {

namespace {

// How far a run may go past the time it was given: a block, and the
// engine's longest holds fewer instructions.
constexpr std::uint64_t kBlockMargin = 1024;

// The console's listener (the terminal, standard output) hears nothing of a
// stretch run again: it heard it the first time.
class Muted {
public:
    explicit Muted(Board& board) : board_(board) { board_.console.muteListener(true); }
    ~Muted() { board_.console.muteListener(false); }
    Muted(const Muted&) = delete;
    Muted& operator=(const Muted&) = delete;

private:
    Board& board_;
};

}  // namespace

ExecutionHistory::ExecutionHistory(Board& board, Picos interval, std::size_t budget)
    : board_(board), interval_(interval), budget_(budget) {}

RunPosition ExecutionHistory::position() const {
    return {board_.cpu.instructionsExecuted(), board_.cpu.exceptionsTaken()};
}

ExecutionHistory::Outside ExecutionHistory::outside() const {
    return {board_.inputs.savedState(), board_.console.typedBytes()};
}

void ExecutionHistory::start() {
    states_.clear();
    bytes_ = 0;
    take();
    lastOutside_ = outside();
}

RunPosition ExecutionHistory::earliest() const { return states_.empty() ? position() : states_.front().position; }

void ExecutionHistory::beforeSlice() {
    if (states_.empty()) return start();
    const RunPosition here = position();
    const State& latest = stateBefore(here);
    if (outside() != lastOutside_ || (here > latest.position && board_.now() >= latest.time + interval_)) take();
}

void ExecutionHistory::afterSlice() { lastOutside_ = outside(); }

void ExecutionHistory::changedHere() {
    if (!states_.empty()) take();
}

void ExecutionHistory::take() {
    const RunPosition here = position();
    // What lies at or after this point belonged to a run the board has now left, or is taken again.
    while (!states_.empty() && states_.back().position >= here) {
        bytes_ -= states_.back().board.size();
        states_.pop_back();
    }
    states_.push_back({here, board_.now(), board_.saveState()});
    bytes_ += states_.back().board.size();
    keepWithinBudget();
}

void ExecutionHistory::keepWithinBudget() {
    while (bytes_ > budget_ && states_.size() > 2) {
        std::vector<State> kept;
        const std::size_t olderHalf = states_.size() / 2;
        for (std::size_t i = 0; i < states_.size(); ++i) {
            if (i > 0 && i < olderHalf && i % 2 == 1) {
                bytes_ -= states_[i].board.size();
                continue;
            }
            kept.push_back(std::move(states_[i]));
        }
        if (kept.size() == states_.size()) break;
        states_ = std::move(kept);
    }
}

const ExecutionHistory::State& ExecutionHistory::stateBefore(RunPosition position) const {
    for (auto it = states_.rbegin(); it != states_.rend(); ++it)
        if (it->position <= position) return *it;
    return states_.front();
}

void ExecutionHistory::load(const State& state) {
    board_.cpu.setBreakpoints({kHeldOpen});
    board_.cpu.setWatchpoints({});
    board_.loadState(state.board);
}

void ExecutionHistory::stepOnce() {
    board_.cpu.requestStep();
    board_.runFor(seconds(1));
}

std::optional<RunPosition> ExecutionHistory::approach(const State& from, RunPosition target, std::uint32_t fastestHz) {
    load(from);
    // Flat out to short of the target: an instruction takes at least
    // perInstruction at the fastest clock the stretch may run at, and a run
    // ends at most a block past its time.
    while (position() < target && target.instructions - position().instructions > kBlockMargin) {
        const RunPosition here = position();
        const std::uint32_t hz = std::max(board_.clock.mclkHz(), fastestHz);
        const Picos perInstruction = cyclesToPicos(board_.cpu.cyclesPerInstruction(), hz);
        board_.runUntil(board_.now() + (target.instructions - here.instructions - kBlockMargin) * perInstruction);
        if (position() == here) return std::nullopt;
    }
    if (position() > target) return std::nullopt;  // the clock went faster still
    // Then in the shortest runs: one that ends just after it began runs one
    // instruction (a block with exact timing off), or enters one exception.
    RunPosition before = position();
    Picos beforeTime = board_.now();
    while (position() < target) {
        before = position();
        beforeTime = board_.now();
        if (board_.cpu.idle()) {
            board_.runUntil(std::max(board_.scheduler.nextDue(), board_.now() + 1));
            continue;
        }
        board_.runUntil(board_.now() + 1);
        if (position() == before) return std::nullopt;
    }
    // Reached by a run: one step of the run before it, or a block of instructions with no exception inside.
    if (position() == target && (target.exceptions == before.exceptions || target.instructions == before.instructions))
        return target.exceptions > before.exceptions ? before : RunPosition{target.instructions - 1, target.exceptions};
    // The target lies inside the last run (or that run both entered an
    // exception and went on): back to its start, as the run reached it, and
    // step from there to the target.
    load(from);
    board_.runUntil(beforeTime);
    if (position() != before) return std::nullopt;
    RunPosition last = position();
    while (position() < target) {
        last = position();
        stepOnce();
        if (position() == last) return std::nullopt;
    }
    return position() == target ? std::optional(last) : std::nullopt;
}

void ExecutionHistory::goTo(RunPosition target) {
    Muted muted(board_);
    const State& from = stateBefore(target);
    if (from.position == target) return load(from);
    if (!approach(from, target, ClockPower::kRatedMaxHz) && !approach(from, target, ClockPower::kFastestMclkHz))
        throw std::runtime_error("the board cannot be brought back to instruction " + std::to_string(target.instructions));
}

std::optional<RunPosition> ExecutionHistory::previous() {
    const RunPosition here = position();
    if (states_.empty() || here <= earliest()) return std::nullopt;
    Muted muted(board_);
    const State* from = &states_.front();
    for (const State& s : states_)
        if (s.position < here) from = &s;
    std::optional<RunPosition> before = approach(*from, here, ClockPower::kRatedMaxHz);
    if (!before) before = approach(*from, here, ClockPower::kFastestMclkHz);
    if (!before) throw std::runtime_error("the instruction before " + std::to_string(here.instructions) + " cannot be found");
    return before;
}

std::optional<ExecutionHistory::Hit> ExecutionHistory::lastHitBefore(const std::vector<std::uint32_t>& breakpoints,
                                                                     const std::vector<Watchpoint>& watchpoints) {
    const RunPosition here = position();
    const Picos hereTime = board_.now();
    Muted muted(board_);
    std::size_t newest = 0;
    for (std::size_t i = 0; i < states_.size(); ++i)
        if (states_[i].position < here) newest = i;
    for (std::size_t i = newest + 1; i-- > 0;) {
        const bool last = i == newest;
        const RunPosition end = last ? here : states_[i + 1].position;
        const Picos endTime = last ? hereTime : states_[i + 1].time;
        load(states_[i]);
        std::vector<std::uint32_t> stops = breakpoints;
        stops.push_back(kHeldOpen);
        board_.cpu.setBreakpoints(stops);
        board_.cpu.setWatchpoints(watchpoints);
        std::optional<Hit> found;
        while (position() < end) {
            const RunPosition before = position();
            const StopReason reason = board_.runUntil(endTime);
            if (reason == StopReason::Breakpoint || reason == StopReason::Watchpoint) {
                if (position() < end)
                    found = Hit{position(), reason == StopReason::Watchpoint ? board_.cpu.watchHit() : std::nullopt};
                continue;
            }
            if (reason != StopReason::TimeReached || position() == before) break;
        }
        board_.cpu.setBreakpoints({kHeldOpen});
        board_.cpu.setWatchpoints({});
        if (found) return found;
    }
    goTo(here);
    return std::nullopt;
}

RunPosition ExecutionHistory::afterAccess(RunPosition hit) {
    goTo(hit);
    Muted muted(board_);
    while (position().instructions == hit.instructions) {
        const RunPosition before = position();
        stepOnce();
        if (position() == before) break;
    }
    return position();
}

}  // namespace vuzo
