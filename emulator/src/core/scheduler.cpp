/*
 * Keeps borrowed pointers to pending events in an unsorted vector and runs them in time order as
 * the clock moves. nextDue_ caches the earliest due time, so whatever changes pending_ must bring
 * it up to date. An event's scheduler_ is set while it is in pending_, which lets its destructor
 * take it out.
 */
#include "core/scheduler.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace vuzo {

Event::Event(std::string name, Callback callback, int priority)
    : name_(std::move(name)), callback_(std::move(callback)), priority_(priority) {}

Event::~Event() {
    if (scheduler_ != nullptr) scheduler_->cancel(*this);
}

void Scheduler::schedule(Event& event, Picos when) {
    // A rescheduled event gets a new order number, so it goes behind equals already waiting.
    if (event.scheduler_ != nullptr) cancel(event);
    event.when_ = when;
    event.order_ = nextOrder_++;
    event.scheduler_ = this;
    pending_.push_back(&event);
    if (when < nextDue_) nextDue_ = when;
}

void Scheduler::cancel(Event& event) {
    if (event.scheduler_ != this) return;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), &event), pending_.end());
    event.scheduler_ = nullptr;
    event.when_ = kNever;
    recomputeNext();
}

void Scheduler::recomputeNext() {
    nextDue_ = kNever;
    for (const Event* e : pending_) nextDue_ = std::min(nextDue_, e->when_);
}

Picos Scheduler::nextMayInterrupt() const {
    Picos soonest = kNever;
    for (const Event* e : pending_) {
        // quietUntil_ can only push the time later, so such an event cannot lower the result and
        // its callback is spared.
        if (e->when_ >= soonest) continue;
        soonest = std::min(soonest, e->quietUntil_ ? std::max(e->when_, e->quietUntil_()) : e->when_);
    }
    return soonest;
}

void Scheduler::runDueUntil(Picos target) {
    // Read again each round, since a callback may schedule more events up to target.
    while (nextDue_ <= target) {
        auto it = std::min_element(pending_.begin(), pending_.end(), [](const Event* a, const Event* b) {
            if (a->when_ != b->when_) return a->when_ < b->when_;
            if (a->priority_ != b->priority_) return a->priority_ < b->priority_;
            return a->order_ < b->order_;
        });
        Event* e = *it;
        pending_.erase(it);
        // Cleared before the callback, which may schedule the same event again.
        e->scheduler_ = nullptr;
        // An overdue event runs at the present time; the clock does not go back.
        if (e->when_ > now_) now_ = e->when_;
        recomputeNext();
        run(*e);
    }
    if (target > now_) now_ = target;
}

void Scheduler::run(Event& event) {
    if (!failureListener_) return event.callback_();
    try {
        event.callback_();
    } catch (const std::exception& e) {
        failureListener_("event \"" + event.name_ + "\" failed: " + e.what());
    } catch (...) {
        failureListener_("event \"" + event.name_ + "\" failed");
    }
}

void Scheduler::restore(const SchedulerState& state, std::span<Event* const> events,
                        std::span<const EventTiming> timings) {
    for (Event* e : events) cancel(*e);
    // Needs the old now_: with now_ 100 and state.now 500, an event at 130 moves to 530 and an
    // overdue one at 90 to 500.
    for (Event* e : pending_) e->when_ = e->when_ - std::min(e->when_, now_) + state.now;
    now_ = state.now;
    nextOrder_ = state.nextOrder;
    // Numbered from the saved nextOrder, these come after the restored events when time and
    // priority are equal.
    for (Event* e : pending_) e->order_ = nextOrder_++;
    for (std::size_t i = 0; i < events.size() && i < timings.size(); ++i) {
        if (!timings[i].scheduled) continue;
        Event& e = *events[i];
        e.when_ = timings[i].when;
        e.order_ = timings[i].order;
        e.scheduler_ = this;
        pending_.push_back(&e);
    }
    recomputeNext();
}

void Scheduler::reset() {
    for (Event* e : pending_) {
        e->scheduler_ = nullptr;
        e->when_ = kNever;
    }
    pending_.clear();
    nextDue_ = kNever;
    now_ = 0;
}

}  // namespace vuzo
