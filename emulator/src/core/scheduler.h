// The one source of emulated time. The CPU advances it as it executes; devices
// schedule named events at absolute times and read now() to compute their
// counters lazily. Events that fall due run in order of (time, priority,
// order of scheduling), each with now() set to its own time, so a device sees
// the exact moment it asked for even though the CPU advances in whole blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/time.h"

namespace vuzo {

class Scheduler;

class Event {
public:
    using Callback = std::function<void()>;

    Event(std::string name, Callback callback, int priority = 0);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    const std::string& name() const { return name_; }
    bool scheduled() const { return scheduler_ != nullptr; }
    Picos when() const { return when_; }

    // For an event that often has nothing to tell the CPU: `quietUntil`
    // gives the time before which running it, and every event it leads to,
    // raises no interrupt request. The CPU stops inside a block only for a
    // request; an event without this may raise one whenever it runs.
    using QuietUntil = std::function<Picos()>;
    void setQuietUntil(QuietUntil quietUntil) { quietUntil_ = std::move(quietUntil); }

private:
    friend class Scheduler;
    std::string name_;
    Callback callback_;
    QuietUntil quietUntil_;
    int priority_;
    Picos when_ = kNever;
    std::uint64_t order_ = 0;
    Scheduler* scheduler_ = nullptr;
};

// An event's place in the schedule, as a saved board keeps it: the order
// in which it was scheduled decides between events due at the same time.
struct EventTiming {
    bool scheduled = false;
    Picos when = kNever;
    std::uint64_t order = 0;
    bool operator==(const EventTiming&) const = default;
};

// The clock, as a saved board keeps it.
struct SchedulerState {
    static constexpr unsigned kVersion = 1;
    Picos now = 0;
    std::uint64_t nextOrder = 0;
    bool operator==(const SchedulerState&) const = default;
};

class Scheduler {
public:
    Scheduler() = default;
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    Picos now() const { return now_; }

    // Earliest pending event, or kNever. Cheap: the CPU loop calls it per block.
    Picos nextDue() const { return nextDue_; }
    // Earliest time a pending event may raise an interrupt request, or kNever.
    Picos nextMayInterrupt() const;

    // (Re)schedules `event` at absolute time `when`; a time in the past means
    // "as soon as time next advances".
    void schedule(Event& event, Picos when);
    void scheduleIn(Event& event, Picos delay) { schedule(event, now_ + delay); }
    void cancel(Event& event);

    // Events run inside the CPU engine's hooks, which no exception may cross:
    // with a listener, an exception out of a callback is handed to it as
    // text naming the event, and time goes on; without one it reaches the caller.
    using FailureListener = std::function<void(const std::string& text)>;
    void setFailureListener(FailureListener listener) { failureListener_ = std::move(listener); }

    // Moves time forward to `target`, running every event due on the way.
    void advanceTo(Picos target) {
        if (target < nextDue_) {
            if (target > now_) now_ = target;
            return;
        }
        runDueUntil(target);
    }

    // Back to time zero with nothing pending (board reset keeps the events'
    // owners, which re-arm themselves).
    void reset();

    SchedulerState savedState() const { return {now_, nextOrder_}; }
    static EventTiming timingOf(const Event& event) {
        return event.scheduled() ? EventTiming{true, event.when_, event.order_} : EventTiming{};
    }
    // Time and `events` as a saved board had them. Any other pending event
    // (an instrument's, not the board's) keeps its distance from now.
    void restore(const SchedulerState& state, std::span<Event* const> events, std::span<const EventTiming> timings);

private:
    void runDueUntil(Picos target);
    void run(Event& event);
    void recomputeNext();

    Picos now_ = 0;
    Picos nextDue_ = kNever;
    std::uint64_t nextOrder_ = 0;
    std::vector<Event*> pending_;  // few events: a flat vector beats a heap
    FailureListener failureListener_;
};

}  // namespace vuzo
