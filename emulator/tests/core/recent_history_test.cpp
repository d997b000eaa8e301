// The bounded records of a long run: the latest entries kept, each still
// known by its number since the start; the emulator's reports among them.
#include "core/recent_history.h"

#include <gtest/gtest.h>

#include "core/diagnostics.h"
#include "core/scheduler.h"

namespace vuzo::testing {
namespace {

TEST(RecentHistory, KeepsTheLatestEntriesAndCountsTheRest) {
    struct Case {
        std::size_t kept, added;
        std::size_t least, most;  // entries kept
    };
    // The history grows to twice the number kept and then drops the oldest in one go: with 4 kept,
    // 8 entries all stay, and the ninth leaves 5. Asking for 0 gives the same bounds as asking for
    // 1.
    const Case cases[] = {
        {4, 0, 0, 0}, {4, 3, 3, 3}, {4, 8, 8, 8}, {4, 9, 5, 5}, {4, 100, 4, 8}, {1, 10, 1, 2}, {0, 10, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " kept of " + std::to_string(c.added));
        RecentHistory<std::size_t> h(c.kept);
        for (std::size_t i = 0; i < c.added; ++i) h.push_back(i);
        EXPECT_GE(h.entries().size(), c.least);
        EXPECT_LE(h.entries().size(), c.most);
        EXPECT_EQ(h.total(), c.added);
        EXPECT_EQ(h.dropped() + h.entries().size(), c.added);
        // Entries run from oldest to newest, and the one at index i has the number dropped() + i.
        // After 9 additions with 4 kept, index 0 holds entry 4.
        for (std::size_t i = 0; i < h.entries().size(); ++i) ASSERT_EQ(h.entries()[i], h.dropped() + i);
    }
    RecentHistory<int> h(2);
    for (int i = 0; i < 10; ++i) h.push_back(i);
    h.clear();
    EXPECT_EQ(h.total(), 0u) << "cleared, it starts over";
    EXPECT_TRUE(h.empty());
}

TEST(DiagnosticsReports, AStormOfWarningsKeepsTheLatestAndEveryFaultCounts) {
    Scheduler scheduler;
    Diagnostics diag(scheduler);
    diag.setStrict(false);
    std::size_t heard = 0;
    diag.setListener([&](const Report&) { ++heard; });
    // At most twice kReportsKept stay, so three times as many warnings surely push out the fault
    // reported first. hasFaults() therefore cannot rely on the kept reports alone.
    const std::size_t storm = 3 * Diagnostics::kReportsKept;
    diag.fault("the first");
    for (std::size_t i = 0; i < storm; ++i) diag.warning("warning " + std::to_string(i));
    EXPECT_EQ(heard, storm + 1) << "each went to the listener as it came";
    EXPECT_LE(diag.reports().size(), 2 * Diagnostics::kReportsKept);
    EXPECT_EQ(diag.reports().back().text, "warning " + std::to_string(storm - 1));
    EXPECT_EQ(diag.reportsDropped() + diag.reports().size(), storm + 1);
    EXPECT_TRUE(diag.hasFaults()) << "a fault no longer kept still counts";
}

}  // namespace
}  // namespace vuzo::testing
