#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/scheduler.h"
#include "core/time.h"

namespace vuzo {
namespace {

TEST(Scheduler, RunsDueEventsInTimeThenPriorityThenSchedulingOrder) {
    Scheduler s;
    std::vector<std::string> order;
    std::vector<Picos> seenAt;
    auto log = [&](const char* n) { return [&, n] { order.push_back(n); seenAt.push_back(s.now()); }; };
    Event late("late", log("late"));
    Event lowPriority("low", log("low"), 5);
    Event first("first", log("first"));
    Event second("second", log("second"));
    s.schedule(late, 300);
    s.schedule(lowPriority, 100);
    s.schedule(first, 100);
    s.schedule(second, 100);
    s.advanceTo(250);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "low"}));
    EXPECT_EQ(seenAt, (std::vector<Picos>{100, 100, 100}));  // each ran at its own time, not at 250
    EXPECT_EQ(s.now(), 250u);
    EXPECT_EQ(s.nextDue(), 300u);
    s.advanceTo(300);
    EXPECT_EQ(order.back(), "late");
    EXPECT_EQ(s.nextDue(), kNever);
}

TEST(Scheduler, RescheduleAndCancelAndEventsSchedulingEvents) {
    Scheduler s;
    int fired = 0;
    Event e("e", [&] { ++fired; });
    Event chain("chain", [&] { s.scheduleIn(e, 10); });
    s.schedule(e, 50);
    s.schedule(e, 80);  // moves it, does not duplicate
    s.advanceTo(60);
    EXPECT_EQ(fired, 0);
    s.cancel(e);
    s.advanceTo(100);
    EXPECT_EQ(fired, 0);
    s.schedule(chain, 120);
    s.advanceTo(200);  // chain runs at 120 and plans e at 130, still inside this advance
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(s.now(), 200u);
}

// What the CPU asks before it stops inside a block: the first time an
// interrupt request may come, a quiet event counting from its own horizon.
TEST(Scheduler, TheFirstTimeAnEventMayInterruptTakesEachQuietEventsHorizon) {
    Scheduler s;
    Picos horizon = 500;
    Event quiet("quiet", [] {});
    quiet.setQuietUntil([&] { return horizon; });
    Event plain("plain", [] {});
    EXPECT_EQ(s.nextMayInterrupt(), kNever);
    s.schedule(quiet, 100);
    EXPECT_EQ(s.nextMayInterrupt(), 500u);
    horizon = 50;  // a horizon before the event itself: the event's own time
    EXPECT_EQ(s.nextMayInterrupt(), 100u);
    horizon = kNever;
    EXPECT_EQ(s.nextMayInterrupt(), kNever);
    s.schedule(plain, 800);
    EXPECT_EQ(s.nextMayInterrupt(), 800u);
    horizon = 600;
    EXPECT_EQ(s.nextMayInterrupt(), 600u);
    EXPECT_EQ(s.nextDue(), 100u) << "the next event is still the quiet one";
    s.cancel(quiet);
    EXPECT_EQ(s.nextMayInterrupt(), 800u);
}

TEST(Scheduler, TimeNeverGoesBackAndPastEventsRunAtOnce) {
    Scheduler s;
    s.advanceTo(1000);
    s.advanceTo(500);
    EXPECT_EQ(s.now(), 1000u);
    Picos ranAt = 0;
    Event e("e", [&] { ranAt = s.now(); });
    s.schedule(e, 10);
    s.advanceTo(1001);
    EXPECT_EQ(ranAt, 1000u);
}

TEST(Scheduler, AFailingEventIsReportedByNameAndTimeGoesOn) {
    Scheduler s;
    std::vector<std::string> failures;
    s.setFailureListener([&](const std::string& text) { failures.push_back(text); });
    int later = 0;
    Event boom("chatter", [] { throw std::bad_alloc(); });
    Event odd("odd", [] { throw 42; });
    Event next("next", [&] { ++later; });
    s.schedule(boom, 100);
    s.schedule(odd, 150);
    s.schedule(next, 200);
    s.advanceTo(300);
    EXPECT_EQ(failures, (std::vector<std::string>{"event \"chatter\" failed: std::bad_alloc", "event \"odd\" failed"}));
    EXPECT_EQ(later, 1);
    EXPECT_EQ(s.now(), 300u);
    EXPECT_FALSE(boom.scheduled());

    // Without a listener the caller sees the exception, and the scheduler stays whole.
    Scheduler bare;
    Event fails("fails", [] { throw std::runtime_error("no"); });
    Event after("after", [&] { ++later; });
    bare.schedule(fails, 10);
    bare.schedule(after, 20);
    EXPECT_THROW(bare.advanceTo(30), std::runtime_error);
    bare.advanceTo(30);
    EXPECT_EQ(later, 2);
}

TEST(Time, CycleConversionsAreExactAtTheBoardsClocksAndConsistentElsewhere) {
    EXPECT_EQ(cyclesToPicos(1, 64'000'000), 15'625u);
    EXPECT_EQ(cyclesToPicos(16 * 34 * 10, 64'000'000), microseconds(85));  // a UART character at UBRDIV 33
    EXPECT_EQ(cyclesToPicos(200 * 32, 64'000'000), microseconds(100));     // the stopwatch tick
    // At a clock that does not divide 1e12, the event time rounds up so that
    // counting back never finds fewer cycles than were asked for.
    for (std::uint64_t n : {1ull, 3ull, 7ull, 1000ull, 123457ull}) {
        const Picos t = cyclesToPicos(n, 51'200'000);
        EXPECT_EQ(cyclesIn(t, 51'200'000), n);
        EXPECT_EQ(cyclesIn(t - 1, 51'200'000), n - 1);
    }
}

}  // namespace
}  // namespace vuzo
